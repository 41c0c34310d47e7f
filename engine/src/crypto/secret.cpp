#include "crypto/secret.h"

#include <openssl/crypto.h>

#include <utility>

namespace orvelle::crypto {

void SecureWipe(void* data, size_t size) {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    Clear();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

void SecretBytes::Append(const uint8_t* data, size_t size) {
  if (size == 0) return;
  std::vector<uint8_t> grown;
  grown.reserve(bytes_.size() + size);
  grown.insert(grown.end(), bytes_.begin(), bytes_.end());
  grown.insert(grown.end(), data, data + size);
  Clear();
  bytes_ = std::move(grown);
}

void SecretBytes::Clear() {
  SecureWipe(bytes_.data(), bytes_.size());
  bytes_.clear();
}

SecretString::SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) {
  // A short string lives inside the object and is copied, not moved: wipe the source's copy.
  other.Clear();
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    Clear();
    text_ = std::move(other.text_);
    other.Clear();
  }
  return *this;
}

void SecretString::Assign(std::string_view text) {
  Clear();
  // Reserve first so the text is written once, straight into its final buffer: no temporary and
  // no reallocation leaves an unwiped copy behind.
  text_.reserve(text.size());
  text_.assign(text);
}

void SecretString::Clear() {
  // Wipe the whole capacity: a shorter assignment may have left older text behind the end.
  SecureWipe(text_.data(), text_.capacity());
  text_.clear();
}

}  // namespace orvelle::crypto

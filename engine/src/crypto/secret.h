// Owners for passwords and keys that wipe their bytes when they are done with them.
#ifndef ORVELLE_ENGINE_CRYPTO_SECRET_H
#define ORVELLE_ENGINE_CRYPTO_SECRET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::crypto {

// Overwrites size bytes at data with zeros in a way the compiler may not remove.
void SecureWipe(void* data, size_t size);

// A byte buffer holding secret material (a password in some encoding, raw key bytes). Move-only;
// wipes its contents on destruction, on assignment and on Clear.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t size) : bytes_(size) {}
  SecretBytes(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { Clear(); }

  // Appends bytes. The buffer is grown by copying into a fresh allocation so that no unwiped copy of
  // the old contents is left behind in freed memory.
  void Append(const uint8_t* data, size_t size);
  void Clear();

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

 private:
  std::vector<uint8_t> bytes_;
};

// A password as text. Move-only; wipes its contents on destruction, on assignment and on Clear.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text) : text_(text) {}
  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(SecretString&& other) noexcept;
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  ~SecretString() { Clear(); }

  void Assign(std::string_view text);
  void Clear();

  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

}  // namespace orvelle::crypto

#endif

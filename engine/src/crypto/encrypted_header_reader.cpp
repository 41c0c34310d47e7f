#include "crypto/encrypted_header_reader.h"

#include <algorithm>
#include <cstring>

#include "unrar_api.h"

namespace orvelle::engine {
namespace {

int64_t RoundUpToBlock(int64_t size) {
  const auto block = static_cast<int64_t>(crypto::kAesBlockSize);
  return (size + block - 1) / block * block;
}

}  // namespace

HeaderCipher::HeaderCipher(std::span<const uint8_t> key)
    : key_(key.data(), key.size()), decryptor_(key, std::array<uint8_t, 16>{}) {}

bool HeaderCipher::HasKey(std::span<const uint8_t> key) const {
  return key.size() == key_.size() && std::equal(key.begin(), key.end(), key_.data());
}

void HeaderCipher::Restart(std::span<const uint8_t, 16> iv) {
  std::copy(iv.begin(), iv.end(), wanted_iv_.begin());
  restarting_ = true;
}

bool HeaderCipher::Process(std::span<uint8_t> data) {
  if (data.empty()) return true;
  if (data.size() % crypto::kAesBlockSize != 0) return false;
  std::array<uint8_t, 16> last_ciphertext{};
  std::copy(data.end() - 16, data.end(), last_ciphertext.begin());
  if (!decryptor_.Process(data)) return false;
  if (restarting_) {
    for (size_t i = 0; i < wanted_iv_.size(); ++i) data[i] ^= context_chain_[i] ^ wanted_iv_[i];
    restarting_ = false;
  }
  context_chain_ = last_ciphertext;
  return true;
}

EncryptedHeaderReader::EncryptedHeaderReader(HeaderByteReader& ciphertext, int64_t block_offset,
                                             int64_t prefix_size, HeaderCipher& cipher)
    : ciphertext_(ciphertext), block_offset_(block_offset), prefix_size_(prefix_size), cipher_(cipher) {}

int64_t EncryptedHeaderReader::FileSize() const { return ciphertext_.FileSize() - prefix_size_; }

int64_t EncryptedHeaderReader::StoredSize(int64_t header_size) const {
  return prefix_size_ + RoundUpToBlock(header_size);
}

Status EncryptedHeaderReader::Read(int64_t offset, void* buffer, size_t n) {
  if (offset < block_offset_ || !cipher_.ok()) return ERAR_BAD_DATA;
  const int64_t end = offset - block_offset_ + static_cast<int64_t>(n);
  const auto decrypted = static_cast<int64_t>(plain_.size());
  if (end > decrypted) {
    // CBC chains across calls, so the header is decrypted in order, once, as far as it is read.
    const int64_t wanted = RoundUpToBlock(end) - decrypted;
    const int64_t cipher_offset = block_offset_ + prefix_size_ + decrypted;
    if (cipher_offset + wanted > ciphertext_.FileSize()) return ERAR_BAD_DATA;
    plain_.resize(static_cast<size_t>(decrypted + wanted));
    const std::span<uint8_t> fresh(plain_.data() + decrypted, static_cast<size_t>(wanted));
    Status read = ciphertext_.Read(cipher_offset, fresh.data(), fresh.size());
    if (read.ok() && !cipher_.Process(fresh)) read = ERAR_BAD_DATA;
    if (!read.ok()) {
      plain_.resize(static_cast<size_t>(decrypted));
      return read;
    }
  }
  std::memcpy(buffer, plain_.data() + (offset - block_offset_), n);
  return kOk;
}

}  // namespace orvelle::engine

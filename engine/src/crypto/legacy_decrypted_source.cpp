#include "crypto/legacy_decrypted_source.h"

#include <algorithm>
#include <cstring>

namespace orvelle::engine {
namespace {
constexpr size_t kChunkBytes = 64 * 1024;  // a multiple of the 2.0 cipher's block
}

LegacyDecryptedSource::LegacyDecryptedSource(std::shared_ptr<ByteSource> cipher, uint32_t unpack_version,
                                             crypto::SecretBytes password)
    : cipher_(std::move(cipher)), version_(unpack_version), password_(std::move(password)) {
  size_ = cipher_->Size();
  if (version_ >= 20) size_ = size_ / crypto::kRar20BlockSize * crypto::kRar20BlockSize;
  Restart();
}

LegacyDecryptedSource::~LegacyDecryptedSource() { crypto::SecureWipe(chunk_.data(), chunk_.size()); }

void LegacyDecryptedSource::Restart() {
  const std::span<const uint8_t> key(password_.data(), password_.size());
  if (version_ >= 20) {
    state_.emplace<crypto::Rar20Cipher>(key);
  } else if (version_ == 15) {
    state_.emplace<crypto::Rar15Decryptor>(key);
  } else {
    state_.emplace<crypto::Rar13Decryptor>(key);
  }
  crypto::SecureWipe(chunk_.data(), chunk_.size());
  chunk_.clear();
  chunk_start_ = 0;
}

Status LegacyDecryptedSource::Advance() {
  const uint64_t start = chunk_start_ + chunk_.size();
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, size_ - start));
  chunk_.resize(want);
  Result<size_t> got = cipher_->ReadAt(start, chunk_.data(), want);
  if (!got.ok()) return got.status();
  size_t usable = *got;
  if (version_ >= 20) usable = usable / crypto::kRar20BlockSize * crypto::kRar20BlockSize;
  chunk_.resize(usable);
  chunk_start_ = start;
  if (auto* rar20 = std::get_if<crypto::Rar20Cipher>(&state_)) {
    rar20->DecryptBlocks(chunk_.data(), chunk_.size());
  } else if (auto* rar15 = std::get_if<crypto::Rar15Decryptor>(&state_)) {
    rar15->Decrypt(chunk_.data(), chunk_.size());
  } else if (auto* rar13 = std::get_if<crypto::Rar13Decryptor>(&state_)) {
    rar13->Decrypt(chunk_.data(), chunk_.size());
  }
  return kOk;
}

Result<size_t> LegacyDecryptedSource::ReadAt(uint64_t offset, void* buffer, size_t n) {
  if (offset >= size_ || n == 0) return size_t{0};
  if (offset < chunk_start_) Restart();
  while (offset >= chunk_start_ + chunk_.size()) {
    const uint64_t before = chunk_start_ + chunk_.size();
    ORVELLE_RETURN_IF_ERROR(Advance());
    if (chunk_.empty()) {
      // The volume ends before the entry's data does: there is nothing more to decrypt.
      chunk_start_ = before;
      return size_t{0};
    }
  }
  const size_t inside = static_cast<size_t>(offset - chunk_start_);
  const size_t take = std::min(n, chunk_.size() - inside);
  std::memcpy(buffer, chunk_.data() + inside, take);
  return take;
}

}  // namespace orvelle::engine

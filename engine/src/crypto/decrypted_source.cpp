#include "crypto/decrypted_source.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace orvelle::engine {
namespace {

constexpr auto kBlock = static_cast<int64_t>(crypto::kAesBlockSize);

}  // namespace

DecryptedSource::DecryptedSource(std::shared_ptr<ByteSource> cipher, const EntryDataKey& key)
    : cipher_(std::move(cipher)), key_(key.aes_key.data(), key.aes_key_size), iv_(key.iv) {
  size_ = static_cast<int64_t>(cipher_->Size()) / kBlock * kBlock;
}

Result<size_t> DecryptedSource::ReadAt(uint64_t offset_in, void* buffer, size_t n) {
  if (offset_in >= static_cast<uint64_t>(size_) || n == 0) return size_t{0};
  const auto offset = static_cast<int64_t>(offset_in);
  const int64_t end = std::min(size_, offset + static_cast<int64_t>(n));
  const int64_t first_block = offset / kBlock * kBlock;
  const int64_t last_block_end = (end + kBlock - 1) / kBlock * kBlock;

  if (!sequential_ || first_block != sequential_end_) {
    // CBC: a block decrypts with the ciphertext block before it as its IV.
    std::array<uint8_t, 16> iv = iv_;
    if (first_block > 0) {
      Result<size_t> got = cipher_->ReadAt(static_cast<uint64_t>(first_block - kBlock), iv.data(), iv.size());
      if (!got.ok()) return got.status();
      if (*got != iv.size()) return size_t{0};  // the data ends before the block: nothing to decrypt
    }
    sequential_.emplace(std::span<const uint8_t>(key_.data(), key_.size()), iv);
    if (!sequential_->ok()) {
      sequential_.reset();
      return Status(ERAR_NO_MEMORY);
    }
  }
  scratch_.resize(static_cast<size_t>(last_block_end - first_block));
  Result<size_t> got = cipher_->ReadAt(static_cast<uint64_t>(first_block), scratch_.data(), scratch_.size());
  if (!got.ok()) {
    sequential_.reset();
    sequential_end_ = -1;
    return got.status();
  }
  // Only whole blocks decrypt; a volume shorter than its header said ends the data early.
  const auto whole = static_cast<int64_t>(*got) / kBlock * kBlock;
  if (whole <= 0 || !sequential_->Process(std::span<uint8_t>(scratch_.data(), static_cast<size_t>(whole)))) {
    sequential_.reset();
    sequential_end_ = -1;
    return size_t{0};
  }
  sequential_end_ = first_block + whole;
  const int64_t available = std::min(end, first_block + whole) - offset;
  if (available <= 0) return size_t{0};
  std::memcpy(buffer, scratch_.data() + (offset - first_block), static_cast<size_t>(available));
  return static_cast<size_t>(available);
}

}  // namespace orvelle::engine

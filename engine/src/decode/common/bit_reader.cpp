#include "bit_reader.h"

#include <algorithm>

namespace orvelle::engine {
namespace {
constexpr size_t kChunkBytes = 64 * 1024;
}

BitReader::BitReader(std::shared_ptr<ByteSource> source)
    : source_(std::move(source)), input_bytes_(source_ ? source_->Size() : 0) {}

void BitReader::FillChunk() {
  chunk_pos_ = 0;
  chunk_len_ = 0;
  if (!source_ || !status_.ok() || source_pos_ >= input_bytes_) return;
  if (chunk_.empty()) chunk_.resize(kChunkBytes);
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, input_bytes_ - source_pos_));
  Result<size_t> got = source_->ReadAt(source_pos_, chunk_.data(), want);
  if (!got.ok()) {
    status_ = got.status();
    return;
  }
  if (*got == 0) {
    // The source is shorter than it said: what is missing reads as the end of the input.
    input_bytes_ = source_pos_;
    return;
  }
  chunk_len_ = *got;
  source_pos_ += *got;
}

void BitReader::Refill() {
  while (count_ <= 56) {
    if (chunk_pos_ == chunk_len_) FillChunk();
    uint64_t byte = 0;
    if (chunk_pos_ < chunk_len_) byte = chunk_[chunk_pos_++];
    bits_ |= byte << (56 - count_);
    count_ += 8;
    ++fetched_bytes_;
  }
}

}  // namespace orvelle::engine

// Reads an entry's packed bytes as a bit stream, most significant bit of each byte first, as every
// RAR codec stores its codes. Past the end of the input it yields zero bits and remembers that it did,
// so a decoder may peek ahead freely and still tell a stream that ended early (PastEnd) from one that
// did not.
#ifndef ORVELLE_ENGINE_DECODE_COMMON_BIT_READER_H
#define ORVELLE_ENGINE_DECODE_COMMON_BIT_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "byte_source.h"
#include "result.h"

namespace orvelle::engine {

class BitReader {
 public:
  BitReader() = default;
  // Reads source from its first byte to its end.
  explicit BitReader(std::shared_ptr<ByteSource> source);

  // The next n (0..32) bits without consuming them, the first bit in the highest place.
  uint32_t Peek(unsigned n) {
    if (n == 0) return 0;
    if (count_ < n) Refill();
    return static_cast<uint32_t>(bits_ >> (64 - n));
  }
  void Skip(unsigned n) {
    if (count_ < n) Refill();
    bits_ = n >= 64 ? 0 : bits_ << n;
    count_ -= n;
  }
  uint32_t Read(unsigned n) {
    const uint32_t value = Peek(n);
    Skip(n);
    return value;
  }
  // Drops the bits left in the current byte.
  void AlignToByte() { Skip(count_ % 8); }

  // Bits consumed since the start of the source.
  uint64_t Position() const { return fetched_bytes_ * 8 - count_; }
  // Bits the source holds.
  uint64_t InputBits() const { return input_bytes_ * 8; }
  // True once more bits were consumed than the source holds: the stream ended early.
  bool PastEnd() const { return Position() > InputBits(); }
  // ERAR_EREAD once the source failed; its bits read as zero from there on.
  Status status() const { return status_; }

 private:
  void Refill();
  void FillChunk();

  std::shared_ptr<ByteSource> source_;
  std::vector<unsigned char> chunk_;
  size_t chunk_pos_ = 0;
  size_t chunk_len_ = 0;
  uint64_t source_pos_ = 0;     // next offset to read from the source
  uint64_t input_bytes_ = 0;    // the source's size
  uint64_t fetched_bytes_ = 0;  // bytes moved into bits_, zero padding included
  uint64_t bits_ = 0;           // unread bits, left-aligned
  unsigned count_ = 0;          // how many bits of bits_ are valid
  Status status_;
};

}  // namespace orvelle::engine

#endif

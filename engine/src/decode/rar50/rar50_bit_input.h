// The bits of one RAR5 block, held in memory: the codec reads a whole block (at most 16 MiB, never more
// than the entry's packed bytes) before decoding it, so every read is a load from a buffer with no
// refill checks. The buffer carries zero bytes after the block's data, enough for the widest read a
// symbol makes, so the decoder checks for a block overrun once per symbol, not once per read.
#ifndef ORVELLE_ENGINE_DECODE_RAR50_RAR50_BIT_INPUT_H
#define ORVELLE_ENGINE_DECODE_RAR50_RAR50_BIT_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvelle::engine::rar50 {

// Zero bytes kept after a block's data: more than one symbol with all its extra bits can read.
inline constexpr size_t kInputPadding = 64;

// A position in a block's bits, most significant bit of each byte first.
class BitCursor {
 public:
  BitCursor() = default;
  explicit BitCursor(const uint8_t* data) : data_(data) {}

  // The next 57 or more bits, the first in the highest place.
  uint64_t PeekWord() const {
    uint64_t word;
    std::memcpy(&word, data_ + (bit_ >> 3), sizeof(word));
    return __builtin_bswap64(word) << (bit_ & 7);
  }
  // The next n (1..32) bits as a number.
  uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(PeekWord() >> (64 - n)); }
  void Skip(unsigned n) { bit_ += n; }
  uint32_t Read(unsigned n) {
    const uint32_t value = Peek(n);
    bit_ += n;
    return value;
  }
  // Up to 40 bits, for the widest distance a RAR 7 stream codes.
  uint64_t ReadWide(unsigned n) {
    if (n == 0) return 0;
    const uint64_t value = PeekWord() >> (64 - n);
    bit_ += n;
    return value;
  }

  uint64_t bit() const { return bit_; }

 private:
  const uint8_t* data_ = nullptr;
  uint64_t bit_ = 0;
};

}  // namespace orvelle::engine::rar50

#endif

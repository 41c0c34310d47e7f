// The range decoder of RAR's PPMd mode: a carry-less coder (Subbotin's) whose bytes are taken from the
// same stream as the LZ mode's bits, so both modes share one reader.
#ifndef ORVELLE_ENGINE_DECODE_RAR29_PPMD_RANGE_DECODER_H
#define ORVELLE_ENGINE_DECODE_RAR29_PPMD_RANGE_DECODER_H

#include <cstdint>

#include "bit_reader.h"

namespace orvelle::engine::rar29 {

class PpmdRangeDecoder {
 public:
  // Starts decoding at the reader's current (byte-aligned) position.
  void Init(BitReader* bits) {
    bits_ = bits;
    low_ = 0;
    code_ = 0;
    range_ = 0xFFFFFFFFu;
    failed_ = false;
    for (int i = 0; i < 4; ++i) code_ = code_ << 8 | bits_->Read(8);
  }

  // The cumulative frequency the next symbol falls on, for a total of `total`.
  // Damaged input can drive the range to zero; it then stays 1 and failed() tells the model to stop.
  uint32_t Threshold(uint32_t total) {
    range_ /= total;
    return Position();
  }
  // Same for a total of 1 << shift.
  uint32_t ThresholdShift(unsigned shift) {
    range_ >>= shift;
    return Position();
  }
  bool failed() const { return failed_; }
  // Takes the symbol that covers [start, start + size) of the total given to Threshold.
  void Consume(uint32_t start, uint32_t size) {
    low_ += start * range_;
    range_ *= size;
    Normalize();
  }

 private:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;

  uint32_t Position() {
    if (range_ == 0) {
      failed_ = true;
      range_ = 1;
    }
    return (code_ - low_) / range_;
  }

  void Normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0u - low_) & (kBottom - 1);
        if (range_ == 0) {
          // A range of zero would never grow again: the input is damaged.
          failed_ = true;
          range_ = kBottom;
        }
      }
      code_ = code_ << 8 | bits_->Read(8);
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  BitReader* bits_ = nullptr;
  uint32_t low_ = 0;
  uint32_t code_ = 0;
  uint32_t range_ = 0;
  bool failed_ = false;
};

}  // namespace orvelle::engine::rar29

#endif

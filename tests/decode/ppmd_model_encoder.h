// A PPMd (variant H) encoder for tests, built on the decoder's own model: to code a byte it drives the
// model's decoding steps with a coder whose "count" is chosen to land on that byte (or on the escape),
// and range-codes each interval the model then takes. The model's updates are therefore exactly the
// decoder's; an independent decoder (libunarr) reading the result checks the model itself.
#ifndef ORVELLE_TESTS_DECODE_PPMD_MODEL_ENCODER_H
#define ORVELLE_TESTS_DECODE_PPMD_MODEL_ENCODER_H

#include <cstdint>
#include <vector>

#include "rar29/ppmd_model.h"

namespace orvelle::engine::rar29 {

class PpmdModelEncoder {
 public:
  explicit PpmdModelEncoder(PpmdModel& model, std::vector<uint8_t>* out) : model_(model), out_(out) {}

  // Codes one byte; false when the model cannot (it never fails for a started model).
  bool Encode(uint8_t symbol) {
    symbol_ = symbol;
    const Result<uint8_t> decoded = model_.DecodeSymbol(*this);
    return decoded.ok() && *decoded == symbol;
  }

  // Ends the coded run: the decoder reads exactly these bytes (its four-byte start included).
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      out_->push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
    }
  }

  // ---- The coder interface the model's decoding steps use ----

  uint32_t Threshold(uint32_t total) {
    total_ = total;
    return ChooseCount();
  }
  uint32_t ThresholdShift(unsigned shift) {
    total_ = 1u << shift;
    // A binary context: count 0 takes its one symbol, the largest count its escape.
    PpmdModel::State* only = PpmdModel::OneState(model_.min_context_);
    return only->symbol == symbol_ ? 0 : total_ - 1;
  }
  void Consume(uint32_t start, uint32_t size) {
    range_ /= total_;
    low_ += start * range_;
    range_ *= size;
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0u - low_) & (kBottom - 1);
      }
      out_->push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
      range_ <<= 8;
    }
  }
  bool failed() const { return false; }

 private:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;

  // The cumulative frequency where the wanted symbol starts among the symbols the model is about to
  // consider, or where the escape starts when it is not among them.
  uint32_t ChooseCount() {
    PpmdModel::Context* context = model_.min_context_;
    PpmdModel::State* stats = model_.Stats(context);
    const unsigned count = context->last_index + 1u;
    // With no symbol found yet in this step, the model is coding a context below a masked one.
    const bool masked = model_.found_state_ == nullptr;
    uint32_t cumulative = 0;
    for (unsigned i = 0; i < count; ++i) {
      if (masked && model_.char_mask_[stats[i].symbol] == model_.esc_count_) continue;
      if (stats[i].symbol == symbol_) return cumulative;
      cumulative += stats[i].freq;
    }
    return cumulative;
  }

  PpmdModel& model_;
  std::vector<uint8_t>* out_;
  uint8_t symbol_ = 0;
  uint32_t total_ = 1;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
};

}  // namespace orvelle::engine::rar29

#endif

// PPMd variant H as RAR's PPMd mode uses it: a context model of up to 64 orders over bytes with
// secondary escape estimation, decoded with PpmdRangeDecoder out of memory managed by PpmdSubAllocator.
#ifndef ORVELLE_ENGINE_DECODE_RAR29_PPMD_MODEL_H
#define ORVELLE_ENGINE_DECODE_RAR29_PPMD_MODEL_H

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/result.h"
#include "ppmd_range_decoder.h"
#include "ppmd_sub_allocator.h"

namespace orvelle::engine::rar29 {

class PpmdModel {
 public:
  // Starts a fresh model of `max_order` (2..64) in `memory_bytes` of memory. False when the memory
  // cannot be had.
  bool Start(uint32_t memory_bytes, unsigned max_order);
  // True once Start succeeded: a later block of the stream may continue the model.
  bool started() const { return started_; }
  void Reset() { started_ = false; }

  // The next byte; ERAR_BAD_DATA when the input is damaged (an escape out of the order -1 context, a
  // count no symbol covers). Coder is PpmdRangeDecoder; the tests' encoder drives the same model through it.
  template <class Coder>
  Result<uint8_t> DecodeSymbol(Coder& coder);

 private:
#pragma pack(push, 1)
  // A symbol of a context with its frequency and the context that follows it (or a text position).
  struct State {
    uint8_t symbol;
    uint8_t freq;
    uint32_t successor;
  };
  // last_index = number of symbols - 1; a context of one symbol keeps its State in place of
  // summ_freq and stats.
  struct Context {
    uint8_t last_index;
    uint8_t flags;
    uint16_t summ_freq;
    uint32_t stats;
    uint32_t suffix;
  };
#pragma pack(pop)
  static_assert(sizeof(State) == 6 && sizeof(Context) == 12);

  // An adaptive escape estimate for contexts whose symbols were partly masked by a longer context.
  struct See {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;
    unsigned Mean() {
      const unsigned mean = summ >> shift;
      summ = static_cast<uint16_t>(summ - mean);
      return mean + (mean == 0);
    }
    void Update() {
      if (shift < kPeriodBits && --count == 0) {
        summ = static_cast<uint16_t>(summ * 2);
        count = static_cast<uint8_t>(3 << shift++);
      }
    }
  };

  friend class PpmdModelEncoder;

  static constexpr unsigned kMaxOrder = 64;
  static constexpr unsigned kPeriodBits = 7;
  static constexpr unsigned kTotalBits = 14;
  static constexpr unsigned kInterval = 1u << 7;
  static constexpr unsigned kBinScale = 1u << kTotalBits;
  static constexpr unsigned kMaxFreq = 124;
  // The escape frequencies of an exponential distribution, by a binary context's escape estimate.
  static constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

  Context* Ctx(uint32_t offset) { return reinterpret_cast<Context*>(alloc_.base() + offset); }
  State* St(uint32_t offset) { return reinterpret_cast<State*>(alloc_.base() + offset); }
  uint32_t Off(const void* p) { return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - alloc_.base()); }
  static State* OneState(Context* c) { return reinterpret_cast<State*>(&c->summ_freq); }
  State* Stats(Context* c) { return St(c->stats); }
  Context* Suffix(Context* c) { return c->suffix ? Ctx(c->suffix) : nullptr; }

  void RestartModel();
  void UpdateModel();
  uint32_t CreateSuccessors(bool skip, State* state);
  void Rescale();
  void ClearMask();

  template <class Coder>
  void DecodeBinary(Coder& coder);
  template <class Coder>
  void DecodeFirst(Coder& coder);
  template <class Coder>
  void DecodeMasked(Coder& coder);
  void FoundInFirst(State* state);
  void FoundInMasked(State* state);

  PpmdSubAllocator alloc_;
  bool started_ = false;
  unsigned max_order_ = 0;

  Context* min_context_ = nullptr;
  Context* max_context_ = nullptr;
  State* found_state_ = nullptr;
  int order_fall_ = 0;
  int init_esc_ = 0;
  int run_length_ = 0;
  int init_rl_ = 0;
  unsigned scale_ = 0;
  uint8_t esc_count_ = 0;
  uint8_t prev_success_ = 0;
  uint8_t last_mask_index_ = 0;
  uint8_t hi_bits_flag_ = 0;
  bool coder_failed_ = false;  // the last step found a count no symbol covers
  std::array<uint8_t, 256> char_mask_{};
  std::array<uint8_t, 256> ns_to_bs_index_{};
  std::array<uint8_t, 256> ns_to_index_{};
  std::array<uint8_t, 256> hb_to_flag_{};
  See see_[25][16]{};
  See dummy_see_{};
  uint16_t bin_summ_[128][64]{};
};

// ---- Decoding, one step per context ----------------------------------------------------------------

template <class Coder>
inline Result<uint8_t> PpmdModel::DecodeSymbol(Coder& coder) {
  if (!started_ || min_context_ == nullptr) return Status(ERAR_BAD_DATA);
  coder_failed_ = false;
  if (min_context_->last_index != 0) {
    DecodeFirst(coder);
  } else {
    DecodeBinary(coder);
  }
  if (coder_failed_) return Status(ERAR_BAD_DATA);
  while (found_state_ == nullptr) {
    do {
      ++order_fall_;
      min_context_ = Suffix(min_context_);
      if (min_context_ == nullptr) {
        started_ = false;  // an escape out of the order -1 context: the stream is damaged
        return Status(ERAR_BAD_DATA);
      }
    } while (min_context_->last_index == last_mask_index_);
    DecodeMasked(coder);
    if (coder_failed_) return Status(ERAR_BAD_DATA);
  }
  const uint8_t symbol = found_state_->symbol;
  if (order_fall_ == 0 && found_state_->successor > alloc_.text()) {
    min_context_ = max_context_ = Ctx(found_state_->successor);
  } else {
    UpdateModel();
    if (esc_count_ == 0) ClearMask();
  }
  return symbol;
}

template <class Coder>
inline void PpmdModel::DecodeBinary(Coder& coder) {
  State* state = OneState(min_context_);
  hi_bits_flag_ = hb_to_flag_[found_state_->symbol];
  const size_t freq_index = std::min<size_t>(state->freq - 1u, 127);
  uint16_t& prob =
      bin_summ_[freq_index][prev_success_ + ns_to_bs_index_[Suffix(min_context_)->last_index] + hi_bits_flag_ +
                            2 * hb_to_flag_[state->symbol] + ((static_cast<unsigned>(run_length_) >> 26) & 0x20)];
  const uint32_t count = coder.ThresholdShift(kTotalBits);
  if (count < prob) {
    coder.Consume(0, prob);
    found_state_ = state;
    if (state->freq < 128) ++state->freq;
    prob = static_cast<uint16_t>(prob + kInterval - ((prob + 32u) >> kPeriodBits));
    prev_success_ = 1;
    ++run_length_;
  } else {
    coder.Consume(prob, kBinScale - prob);
    prob = static_cast<uint16_t>(prob - ((prob + 32u) >> kPeriodBits));
    init_esc_ = kExpEscape[prob >> 10];
    found_state_ = nullptr;
    last_mask_index_ = 0;
    char_mask_[state->symbol] = esc_count_;
    prev_success_ = 0;
  }
}

template <class Coder>
inline void PpmdModel::DecodeFirst(Coder& coder) {
  State* stats = Stats(min_context_);
  scale_ = min_context_->summ_freq;
  const uint32_t count = coder.Threshold(scale_);
  unsigned high = stats[0].freq;
  if (count < high) {
    coder.Consume(0, high);
    prev_success_ = 2 * high > scale_ ? 1 : 0;
    run_length_ += prev_success_;
    found_state_ = stats;
    stats[0].freq = static_cast<uint8_t>(high + 4);
    min_context_->summ_freq = static_cast<uint16_t>(min_context_->summ_freq + 4);
    if (high + 4 > kMaxFreq) Rescale();
    return;
  }
  prev_success_ = 0;
  const unsigned last = min_context_->last_index;
  for (unsigned i = 1; i <= last; ++i) {
    high += stats[i].freq;
    if (high > count) {
      coder.Consume(high - stats[i].freq, stats[i].freq);
      FoundInFirst(&stats[i]);
      return;
    }
  }
  // A count past the total is no interval of the coder: the input is damaged.
  if (count >= scale_) {
    coder_failed_ = true;
    return;
  }
  hi_bits_flag_ = hb_to_flag_[found_state_->symbol];
  coder.Consume(high, scale_ - high);
  last_mask_index_ = static_cast<uint8_t>(last);
  found_state_ = nullptr;
  for (unsigned i = 0; i <= last; ++i) char_mask_[stats[i].symbol] = esc_count_;
}

template <class Coder>
inline void PpmdModel::DecodeMasked(Coder& coder) {
  const unsigned last = min_context_->last_index;
  const unsigned unmasked = last - last_mask_index_;
  See* see;
  if (last != 255) {
    Context* suffix = Suffix(min_context_);
    see = &see_[ns_to_index_[unmasked - 1]]
               [(static_cast<int>(unmasked) < static_cast<int>(suffix->last_index) - static_cast<int>(last) ? 1 : 0) +
                (min_context_->summ_freq < 11 * (last + 1) ? 2 : 0) + (last_mask_index_ + 1u > unmasked ? 4 : 0) +
                hi_bits_flag_];
    scale_ = see->Mean();
  } else {
    see = &dummy_see_;
    scale_ = 1;
  }
  State* candidates[256];
  unsigned total = 0;
  State* state = Stats(min_context_);
  for (unsigned i = 0; i < unmasked; ++i) {
    while (char_mask_[state->symbol] == esc_count_) ++state;
    total += state->freq;
    candidates[i] = state++;
  }
  scale_ += total;
  const uint32_t count = coder.Threshold(scale_);
  if (count < total) {
    unsigned i = 0;
    unsigned high = candidates[0]->freq;
    while (high <= count && i + 1 < unmasked) high += candidates[++i]->freq;
    coder.Consume(high - candidates[i]->freq, candidates[i]->freq);
    see->Update();
    FoundInMasked(candidates[i]);
  } else {
    if (count >= scale_) {
      coder_failed_ = true;
      return;
    }
    coder.Consume(total, scale_ - total);
    last_mask_index_ = static_cast<uint8_t>(last);
    see->summ = static_cast<uint16_t>(see->summ + scale_);
    for (unsigned i = 0; i < unmasked; ++i) char_mask_[candidates[i]->symbol] = esc_count_;
  }
}

}  // namespace orvelle::engine::rar29

#endif

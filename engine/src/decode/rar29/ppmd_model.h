// PPMd variant H as RAR's PPMd mode uses it: a context model of up to 64 orders over bytes with
// secondary escape estimation, decoded with PpmdRangeDecoder out of memory managed by PpmdSubAllocator.
#ifndef ORVELLE_ENGINE_DECODE_RAR29_PPMD_MODEL_H
#define ORVELLE_ENGINE_DECODE_RAR29_PPMD_MODEL_H

#include <array>
#include <cstdint>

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

  // The next byte, or -1 when the input is damaged (an escape out of the order -1 context).
  int DecodeSymbol(PpmdRangeDecoder& coder);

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

  static constexpr unsigned kMaxOrder = 64;
  static constexpr unsigned kPeriodBits = 7;
  static constexpr unsigned kTotalBits = 14;
  static constexpr unsigned kInterval = 1u << 7;
  static constexpr unsigned kBinScale = 1u << kTotalBits;
  static constexpr unsigned kMaxFreq = 124;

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

  void DecodeBinary(PpmdRangeDecoder& coder);
  void DecodeFirst(PpmdRangeDecoder& coder);
  void DecodeMasked(PpmdRangeDecoder& coder);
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

}  // namespace orvelle::engine::rar29

#endif

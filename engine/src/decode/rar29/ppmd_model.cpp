/*
 * Builds and updates the PPMd model that the header's DecodeSymbol drives. Start fills the lookup
 * tables and calls RestartModel, which creates an order-0 context of all 256 bytes and the initial
 * binary and SEE estimates. After a symbol is decoded, FoundInFirst or FoundInMasked raise its
 * count, Rescale halves the counts once one passes kMaxFreq, and UpdateModel adds the symbol to
 * the longer contexts, creating new ones through CreateSuccessors. Contexts and states live in the
 * allocator's heap and refer to each other by offsets from its base; when memory runs out the
 * model restarts and sets esc_count_ to 0 so the caller clears the mask.
 */
#include "ppmd_model.h"

#include <algorithm>
#include <cstring>

namespace orvelle::engine::rar29 {
namespace {

// The escape estimates a binary context starts from.
constexpr uint16_t kInitBinEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

bool PpmdModel::Start(uint32_t memory_bytes, unsigned max_order) {
  // Cleared first, so a failed allocation leaves no model that a later block could continue.
  started_ = false;
  if (!alloc_.Allocate(memory_bytes)) return false;
  max_order_ = std::min(max_order, kMaxOrder);

  // Maps a suffix context's last_index to one of 0, 2, 4 or 6, a column offset in bin_summ_ used
  // by DecodeBinary.
  ns_to_bs_index_[0] = 0;
  ns_to_bs_index_[1] = 2;
  for (size_t i = 2; i < 11; ++i) ns_to_bs_index_[i] = 4;
  for (size_t i = 11; i < 256; ++i) ns_to_bs_index_[i] = 6;
  for (size_t i = 0; i < 3; ++i) ns_to_index_[i] = static_cast<uint8_t>(i);
  // Gives runs of growing length: index 3 maps to 3, indices 4 and 5 to 4, indices 6 to 8 to 5,
  // and so on.
  unsigned m = 3;
  unsigned k = 1;
  unsigned step = 1;
  for (size_t i = 3; i < 256; ++i) {
    ns_to_index_[i] = static_cast<uint8_t>(m);
    if (--k == 0) {
      ++m;
      k = ++step;
    }
  }
  // Bytes 0x40 and up add 0x08 to the binary and SEE table indices.
  for (size_t i = 0; i < 0x40; ++i) hb_to_flag_[i] = 0;
  for (size_t i = 0x40; i < 0x100; ++i) hb_to_flag_[i] = 0x08;
  dummy_see_ = See{0, kPeriodBits, 0};
  esc_count_ = 1;
  init_esc_ = 0;
  hi_bits_flag_ = 0;
  last_mask_index_ = 0;
  scale_ = 0;
  RestartModel();
  started_ = true;
  return true;
}

// Mask entries count as masked only while they equal esc_count_, so zeroing them and restarting at
// 1 keeps stale entries from matching after esc_count_ wraps or the model restarts.
void PpmdModel::ClearMask() {
  esc_count_ = 1;
  char_mask_.fill(0);
}

void PpmdModel::RestartModel() {
  alloc_.Init();
  char_mask_.fill(0);
  prev_success_ = 0;
  order_fall_ = static_cast<int>(max_order_);
  // Negative at the start, for example -7 for order 6 and -13 for order 64; while it is negative,
  // DecodeBinary adds 0x20 to its column through the sign bit.
  run_length_ = init_rl_ = -static_cast<int>(std::min(max_order_, 12u)) - 1;

  // The order-0 context holds every byte once. The first allocations of a fresh heap cannot fail.
  const uint32_t root = alloc_.AllocContext();
  min_context_ = max_context_ = Ctx(root);
  min_context_->last_index = 255;
  min_context_->flags = 0;
  min_context_->summ_freq = 257;
  min_context_->suffix = 0;
  // 128 units for 256 States: the unit counts here and in Rescale, (count + 1) >> 1, assume two
  // States per unit.
  min_context_->stats = alloc_.AllocUnits(256 / 2);
  State* stats = Stats(min_context_);
  for (unsigned i = 0; i < 256; ++i) {
    stats[i].symbol = static_cast<uint8_t>(i);
    stats[i].freq = 1;
    stats[i].successor = 0;
  }
  found_state_ = stats;
  // Each of the eight starting estimates fills eight columns, and higher rows, which are higher
  // frequencies, start nearer kBinScale; row 0 gets kBinScale - kInitBinEscape[k] / 2.
  for (unsigned i = 0; i < 128; ++i) {
    for (unsigned k = 0; k < 8; ++k) {
      for (unsigned m = 0; m < 64; m += 8) {
        bin_summ_[i][k + m] = static_cast<uint16_t>(kBinScale - kInitBinEscape[k] / (i + 2));
      }
    }
  }
  // Row 0 starts with summ 80 and shift 3, so its first Mean() is 10.
  for (unsigned i = 0; i < 25; ++i) {
    for (unsigned k = 0; k < 16; ++k)
      see_[i][k] = See{static_cast<uint16_t>((5 * i + 10) << (kPeriodBits - 4)), kPeriodBits - 4, 4};
  }
}

// Only reached for stats[i] with i >= 1, so state[-1] exists; one swap keeps the states roughly
// sorted by frequency.
void PpmdModel::FoundInFirst(State* state) {
  state->freq = static_cast<uint8_t>(state->freq + 4);
  min_context_->summ_freq = static_cast<uint16_t>(min_context_->summ_freq + 4);
  if (state[0].freq > state[-1].freq) {
    std::swap(state[0], state[-1]);
    found_state_ = &state[-1];
    if (state[-1].freq > kMaxFreq) Rescale();
  } else {
    found_state_ = state;
  }
}

// Incrementing esc_count_ unmasks every byte masked so far.
void PpmdModel::FoundInMasked(State* state) {
  found_state_ = state;
  state->freq = static_cast<uint8_t>(state->freq + 4);
  min_context_->summ_freq = static_cast<uint16_t>(min_context_->summ_freq + 4);
  if (state->freq > kMaxFreq) Rescale();
  ++esc_count_;
  run_length_ = init_rl_;
}

void PpmdModel::Rescale() {
  State* stats = Stats(min_context_);
  // The found state goes first: it is the one that outgrew the limit.
  for (State* s = found_state_; s != stats; --s) std::swap(s[0], s[-1]);
  // escape is summ_freq less all frequencies, with stats[0] counted before its +4. With adder 1,
  // counts of 126, 3 and 1 become 65, 2 and 1; with adder 0 the 1 becomes 0 and that state is
  // dropped below.
  const unsigned count = min_context_->last_index + 1u;
  int escape = min_context_->summ_freq - stats[0].freq;
  stats[0].freq = static_cast<uint8_t>(stats[0].freq + 4);
  const unsigned adder = order_fall_ != 0 ? 1 : 0;
  stats[0].freq = static_cast<uint8_t>((stats[0].freq + adder) >> 1);
  unsigned summ = stats[0].freq;
  for (unsigned i = 1; i < count; ++i) {
    escape -= stats[i].freq;
    stats[i].freq = static_cast<uint8_t>((stats[i].freq + adder) >> 1);
    summ += stats[i].freq;
    if (stats[i].freq > stats[i - 1].freq) {
      const State moving = stats[i];
      unsigned j = i;
      do {
        stats[j] = stats[j - 1];
      } while (--j > 0 && moving.freq > stats[j - 1].freq);
      stats[j] = moving;
    }
  }
  // The insertion sort above leaves the zero counts at the end.
  if (stats[count - 1].freq == 0) {
    unsigned zeros = 0;
    while (zeros < count && stats[count - 1 - zeros].freq == 0) ++zeros;
    escape += static_cast<int>(zeros);
    const unsigned remaining = count - zeros;
    min_context_->last_index = static_cast<uint8_t>(remaining - 1);
    // A single survivor turns the context binary: its unit is freed and the state moves in place
    // of summ_freq and stats.
    if (remaining == 1) {
      State only = stats[0];
      do {
        only.freq = static_cast<uint8_t>(only.freq - (only.freq >> 1));
        escape >>= 1;
      } while (escape > 1);
      alloc_.FreeUnits(min_context_->stats, (count + 1) >> 1);
      found_state_ = OneState(min_context_);
      *found_state_ = only;
      return;
    }
    const unsigned old_units = (count + 1) >> 1;
    const unsigned new_units = (remaining + 1) >> 1;
    if (old_units != new_units) min_context_->stats = alloc_.ShrinkUnits(min_context_->stats, old_units, new_units);
  }
  // The escape is halved rounding up, so an escape of 5 adds 3.
  min_context_->summ_freq = static_cast<uint16_t>(summ + escape - (escape >> 1));
  found_state_ = Stats(min_context_);
}

// Gathers the states along the suffix chain whose successor is still the text position up_branch,
// then builds one single-symbol context for each, predicting the byte at up_branch. Returns the
// offset of the longest new context, or 0 when the chain exceeds 255 or memory runs out.
uint32_t PpmdModel::CreateSuccessors(bool skip, State* state) {
  Context* context = min_context_;
  const uint32_t up_branch = found_state_->successor;
  // The states whose successors become new contexts: at most one per order.
  State* chain[256];
  unsigned n = 0;
  bool walk = true;
  if (!skip) {
    chain[n++] = found_state_;
    if (context->suffix == 0) walk = false;
  }
  if (walk && state != nullptr) {
    context = Suffix(context);
    if (state->successor != up_branch) {
      context = Ctx(state->successor);
      walk = false;
    } else {
      chain[n++] = state;
      if (context->suffix == 0) walk = false;
    }
  }
  while (walk) {
    context = Suffix(context);
    if (context == nullptr) return 0;
    if (context->last_index != 0) {
      state = Stats(context);
      while (state->symbol != found_state_->symbol) ++state;
    } else {
      state = OneState(context);
    }
    if (state->successor != up_branch) {
      context = Ctx(state->successor);
      break;
    }
    if (n >= 255) return 0;
    chain[n++] = state;
    if (context->suffix == 0) break;
  }
  // Nothing to create: the context reached already exists.
  if (n == 0) return Off(context);

  State up;
  up.symbol = alloc_.base()[up_branch];
  up.successor = up_branch + 1;
  if (context->last_index != 0) {
    State* s = Stats(context);
    while (s->symbol != up.symbol) ++s;
    // Example: three symbols, summ_freq 20, symbol count 5 gives cf 4 and s0 13; since 8 <= 13 and
    // 20 > 13, the new state's count is 2.
    const int cf = s->freq - 1;
    const int s0 = context->summ_freq - context->last_index - 1 - cf;
    if (2 * cf <= s0) {
      up.freq = static_cast<uint8_t>(5 * cf > s0 ? 2 : 1);
    } else {
      const int divisor = std::max(2 * s0, 1);
      up.freq = static_cast<uint8_t>(1 + (2 * cf + 3 * s0 - 1) / divisor);
    }
  } else {
    up.freq = OneState(context)->freq;
  }
  // Built from the end of the chain backwards, so each new context's suffix is the one created
  // just before.
  for (unsigned i = n; i-- > 0;) {
    const uint32_t child = alloc_.AllocContext();
    if (child == 0) return 0;
    Context* c = Ctx(child);
    c->last_index = 0;
    c->flags = 0;
    c->suffix = Off(context);
    *OneState(c) = up;
    chain[i]->successor = child;
    context = c;
  }
  return Off(context);
}

void PpmdModel::UpdateModel() {
  const State fs = *found_state_;
  State* state = nullptr;
  // kMaxFreq / 4 is 31; the symbol's state in the suffix is found here and handed to
  // CreateSuccessors to save a search.
  if (fs.freq < kMaxFreq / 4 && min_context_->suffix != 0) {
    Context* context = Suffix(min_context_);
    if (context->last_index != 0) {
      state = Stats(context);
      if (state->symbol != fs.symbol) {
        do {
          ++state;
        } while (state->symbol != fs.symbol);
        if (state[0].freq >= state[-1].freq) {
          std::swap(state[0], state[-1]);
          --state;
        }
      }
      if (state->freq < kMaxFreq - 9) {
        state->freq = static_cast<uint8_t>(state->freq + 2);
        context->summ_freq = static_cast<uint16_t>(context->summ_freq + 2);
      }
    } else {
      state = OneState(context);
      if (state->freq < 32) ++state->freq;
    }
  }

  if (order_fall_ == 0) {
    const uint32_t successor = CreateSuccessors(true, state);
    found_state_->successor = successor;
    if (successor == 0) {
      RestartModel();
      esc_count_ = 0;
      return;
    }
    min_context_ = max_context_ = Ctx(successor);
    return;
  }

  // Each byte is appended to the text area; a successor not above text() points into this text,
  // not at a context, which DecodeSymbol also tests.
  uint32_t text = alloc_.text();
  alloc_.base()[text++] = fs.symbol;
  alloc_.set_text(text);
  uint32_t successor = text;
  if (text >= alloc_.units_start()) {
    RestartModel();
    esc_count_ = 0;
    return;
  }

  uint32_t fs_successor = fs.successor;
  if (fs_successor != 0) {
    if (fs_successor <= alloc_.text()) {
      fs_successor = CreateSuccessors(false, state);
      if (fs_successor == 0) {
        RestartModel();
        esc_count_ = 0;
        return;
      }
    }
    // At order 0 the new states lead to fs_successor; the byte just written is taken back when
    // contexts longer than min_context_ exist.
    if (--order_fall_ == 0) {
      successor = fs_successor;
      if (max_context_ != min_context_) alloc_.set_text(alloc_.text() - 1);
    }
  } else {
    found_state_->successor = successor;
    fs_successor = Off(min_context_);
  }

  const unsigned min_count = min_context_->last_index + 1u;
  const int s0 = static_cast<int>(min_context_->summ_freq) - static_cast<int>(min_count) - (fs.freq - 1);
  for (Context* context = max_context_; context != min_context_; context = Suffix(context)) {
    const unsigned count = context->last_index + 1u;
    if (count != 1) {
      // An even count fills its units, two States each, so the array grows by one unit before the
      // new state is appended.
      if ((count & 1) == 0) {
        const uint32_t grown = alloc_.ExpandUnits(context->stats, count >> 1);
        if (grown == 0) {
          RestartModel();
          esc_count_ = 0;
          return;
        }
        context->stats = grown;
      }
      if (4 * count <= min_count && context->summ_freq <= 8 * count) {
        context->summ_freq = static_cast<uint16_t>(context->summ_freq + 2);
      }
      if (2 * count < min_count) ++context->summ_freq;
    } else {
      const uint32_t units = alloc_.AllocUnits(1);
      if (units == 0) {
        RestartModel();
        esc_count_ = 0;
        return;
      }
      State* stats = St(units);
      stats[0] = *OneState(context);
      context->stats = units;
      // Counts below 30 double, others become 120.
      if (stats[0].freq < kMaxFreq / 4 - 1) {
        stats[0].freq = static_cast<uint8_t>(stats[0].freq * 2);
      } else {
        stats[0].freq = kMaxFreq - 4;
      }
      context->summ_freq = static_cast<uint16_t>(stats[0].freq + init_esc_ + (min_count > 3 ? 1 : 0));
    }
    // Example: fs.freq 2, summ_freq 10 and s0 20 give cf 64 and sf 30; 64 < 180, so freq is 1 + 1
    // + 0 = 2 and summ_freq grows by 3.
    const unsigned cf = 2u * fs.freq * (context->summ_freq + 6u);
    const unsigned sf = static_cast<unsigned>(s0) + context->summ_freq;
    unsigned freq;
    if (cf < 6 * sf) {
      freq = 1 + (cf > sf) + (cf >= 4 * sf);
      context->summ_freq = static_cast<uint16_t>(context->summ_freq + 3);
    } else {
      freq = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      context->summ_freq = static_cast<uint16_t>(context->summ_freq + freq);
    }
    State* added = Stats(context) + count;
    added->successor = successor;
    added->symbol = fs.symbol;
    added->freq = static_cast<uint8_t>(freq);
    context->last_index = static_cast<uint8_t>(count);
  }
  // The next symbol is decoded from fs_successor.
  max_context_ = min_context_ = Ctx(fs_successor);
}

}  // namespace orvelle::engine::rar29

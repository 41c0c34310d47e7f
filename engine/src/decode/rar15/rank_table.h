// The self-organising tables of the RAR 1.5 codec. The stream codes a rank; the table answers with the
// value now at that rank and moves that value ahead of the values used less often, so frequent values
// drift to short codes. Each slot holds value << 8 | a use counter; next_slot_[c] is where the next
// value whose counter reaches c + 1 is moved to.
#ifndef ORVELLE_ENGINE_DECODE_RAR15_RANK_TABLE_H
#define ORVELLE_ENGINE_DECODE_RAR15_RANK_TABLE_H

#include <array>
#include <cstdint>

namespace orvelle::engine {

class RankTable {
 public:
  // Slot i holds value_of(i) with no uses counted.
  template <class ValueOf>
  void Fill(ValueOf value_of) {
    for (uint32_t i = 0; i < 256; ++i) slots_[i] = static_cast<uint32_t>(value_of(i) & 0xFF) << 8;
    next_slot_.fill(0);
  }

  // Spreads the counters into eight bands of 32 slots (the front band counts most) and restarts the
  // promotions from each band's start; values keep their slots.
  void Regroup() {
    for (uint32_t i = 0; i < 256; ++i) slots_[i] = (slots_[i] & ~0xFFu) | (7 - i / 32);
    next_slot_.fill(0);
    for (uint32_t band = 0; band < 7; ++band) next_slot_[band] = (7 - band) * 32;
  }

  // The value at `rank`, counted once more. When its counter has reached `limit` the table is
  // regrouped first.
  uint8_t Take(unsigned rank, uint32_t limit) {
    rank &= 0xFF;
    uint32_t entry = slots_[rank];
    if ((entry & 0xFF) >= limit) {
      Regroup();
      entry = slots_[rank];
    }
    // Each value is promoted out of a counter at most once between regroupings, so this stays in
    // range; the mask only keeps damaged state from reaching outside the table.
    const uint32_t to = next_slot_[entry & 0xFF]++ & 0xFF;
    slots_[rank] = slots_[to];
    slots_[to] = entry + 1;
    return static_cast<uint8_t>(entry >> 8);
  }

 private:
  std::array<uint32_t, 256> slots_{};
  std::array<uint32_t, 256> next_slot_{};
};

}  // namespace orvelle::engine

#endif

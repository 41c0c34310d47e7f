// A canonical Huffman code of the RAR5 codec, decoded from a block held in memory: one table lookup
// for every code up to kQuickBits long, a short search by length for the rest. The shared
// HuffmanTable pulls bits through a BitReader one call at a time; this one works on the bit cursor of
// the in-memory block (rar50_bit_input.h), which is where the codec spends its time.
#ifndef ORVELLE_ENGINE_DECODE_RAR50_RAR50_CODE_TABLE_H
#define ORVELLE_ENGINE_DECODE_RAR50_RAR50_CODE_TABLE_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/result.h"
#include "rar50_bit_input.h"

namespace orvelle::engine::rar50 {

class CodeTable {
 public:
  static constexpr unsigned kMaxLength = 15;
  static constexpr size_t kMaxSymbols = 306;

  // Builds the code for lengths[0..count), count <= kMaxSymbols. False when the lengths over-subscribe
  // the code space (they form no prefix code). An incomplete code is accepted; its unused codes are
  // bad data.
  bool Build(const uint8_t* lengths, size_t count);

  // The symbol at the cursor, consuming its code; ERAR_BAD_DATA for a code the table does not use.
  Result<unsigned> Decode(BitCursor& in) const {
    const uint64_t word = in.PeekWord();
    unsigned entry = quick_[word >> (64 - kQuickBits)];
    if (entry == 0) {
      entry = DecodeLong(static_cast<uint32_t>(word >> 48));
      if (entry == 0) return Status(ERAR_BAD_DATA);
    }
    in.Skip(entry & 0xF);
    return entry >> 4;
  }

 private:
  static constexpr unsigned kQuickBits = 10;

  // symbol << 4 | length for a code longer than kQuickBits, 0 for an unused one. It takes no cursor so
  // that the caller's cursor never has its address taken and stays in registers in the decode loop.
  unsigned DecodeLong(uint32_t code) const;

  // For codes of at most kQuickBits bits: symbol << 4 | length; 0 where a longer code (or none) starts.
  std::array<uint16_t, size_t{1} << kQuickBits> quick_{};
  // Per length: one past the last code of that length, left-aligned to 16 bits.
  std::array<uint32_t, kMaxLength + 1> limit_{};
  // Per length: its first code, left-aligned, and where its symbols start in sorted_.
  std::array<uint32_t, kMaxLength + 1> first_code_{};
  std::array<uint16_t, kMaxLength + 1> first_index_{};
  std::array<uint16_t, kMaxSymbols> sorted_{};  // symbols ordered by (length, symbol)
};

}  // namespace orvelle::engine::rar50

#endif

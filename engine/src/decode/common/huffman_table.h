// A canonical Huffman code built from code lengths (0 = symbol unused, at most 15 bits), the form in
// which the RAR 2.0, 2.9 and 5.0 codecs store their tables: shorter codes first, and within one length
// the lower symbol first.
#ifndef ORVELLE_ENGINE_DECODE_COMMON_HUFFMAN_TABLE_H
#define ORVELLE_ENGINE_DECODE_COMMON_HUFFMAN_TABLE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_reader.h"
#include "common/result.h"

namespace orvelle::engine {

class HuffmanTable {
 public:
  static constexpr unsigned kMaxLength = 15;

  // Builds the code for lengths[0..count). False when the lengths over-subscribe the code space (they
  // form no prefix code); an incomplete code is accepted, and reading one of its unused codes fails.
  bool Build(const uint8_t* lengths, size_t count);

  // The next symbol; ERAR_BAD_DATA when the bits are no code of the table (or the table was never built).
  Result<unsigned> Decode(BitReader& bits) const {
    const uint32_t code = bits.Peek(16);
    const uint16_t quick = quick_[code >> (16 - kQuickBits)];
    if (quick != kNoQuick) {
      bits.Skip(quick & 0xF);
      return unsigned{quick} >> 4;
    }
    return DecodeLong(bits, code);
  }

 private:
  static constexpr unsigned kQuickBits = 10;
  static constexpr uint16_t kNoQuick = 0xFFFF;

  Result<unsigned> DecodeLong(BitReader& bits, uint32_t code) const;

  // For codes of at most kQuickBits bits: symbol << 4 | length, indexed by the next kQuickBits bits.
  std::array<uint16_t, size_t{1} << kQuickBits> quick_{};
  // Per length: the first code, left-aligned to 16 bits, and one past the last (limit).
  std::array<uint32_t, kMaxLength + 2> first_code_{};
  std::array<uint32_t, kMaxLength + 2> limit_{};
  // Per length: where its symbols start in sorted_.
  std::array<uint32_t, kMaxLength + 2> first_index_{};
  std::vector<uint16_t> sorted_;  // symbols ordered by (length, symbol)
  bool built_ = false;

 public:
  HuffmanTable() { quick_.fill(kNoQuick); }
};

}  // namespace orvelle::engine

#endif

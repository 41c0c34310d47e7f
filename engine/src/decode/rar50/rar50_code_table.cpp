/*
 * Builds a canonical Huffman decoder from code lengths. Codes are handled left-aligned to 16 bits:
 * a direct quick_ table of kQuickBits bits resolves short codes, and DecodeLong finds longer codes
 * by comparing against per-length limits.
 */
#include "rar50_code_table.h"

namespace orvelle::engine::rar50 {

bool CodeTable::Build(const uint8_t* lengths, size_t count) {
  quick_.fill(0);
  limit_.fill(0);
  first_code_.fill(0);
  first_index_.fill(0);
  if (count > kMaxSymbols) return false;
  std::array<uint32_t, kMaxLength + 1> per_length{};
  for (size_t i = 0; i < count; ++i) {
    if (lengths[i] > kMaxLength) return false;
    ++per_length[lengths[i]];
  }
  // Symbols with length 0 take no code space.
  per_length[0] = 0;
  // Left-aligned 16-bit code ranges per length; running past 1 << 16 means over-subscribed.
  uint32_t code = 0;
  uint32_t index = 0;
  for (unsigned len = 1; len <= kMaxLength; ++len) {
    first_code_[len] = code;
    first_index_[len] = static_cast<uint16_t>(index);
    code += per_length[len] << (16 - len);
    // Incomplete codes are accepted; only a total above 1 << 16 fails. For example, lengths
    // {1,2,2} reach exactly 0x10000.
    if (code > (1u << 16)) return false;
    limit_[len] = code;
    index += per_length[len];
  }
  std::array<uint16_t, kMaxLength + 1> next = first_index_;
  for (size_t i = 0; i < count; ++i) {
    // sorted_ orders symbols by length, then by symbol number, which is the canonical order.
    if (lengths[i] != 0) sorted_[next[lengths[i]]++] = static_cast<uint16_t>(i);
  }
  for (unsigned len = 1; len <= kQuickBits; ++len) {
    const uint32_t span = 1u << (kQuickBits - len);
    for (uint32_t k = 0; k < per_length[len]; ++k) {
      const uint32_t start = (first_code_[len] + (k << (16 - len))) >> (16 - kQuickBits);
      // An entry packs symbol << 4 | length; a zero entry marks a code longer than kQuickBits.
      const uint16_t entry = static_cast<uint16_t>(sorted_[first_index_[len] + k] << 4 | len);
      for (uint32_t j = 0; j < span; ++j) quick_[start + j] = entry;
    }
  }
  return true;
}

unsigned CodeTable::DecodeLong(uint32_t code) const {
  // Every code below limit_[kQuickBits] has a quick entry, so the search starts one length above.
  for (unsigned len = kQuickBits + 1; len <= kMaxLength; ++len) {
    if (code < limit_[len]) {
      return unsigned{sorted_[first_index_[len] + ((code - first_code_[len]) >> (16 - len))]} << 4 | len;
    }
  }
  // 0 is returned when the code lies past every used range.
  return 0;
}

}  // namespace orvelle::engine::rar50

#include "huffman_table.h"

namespace orvelle::engine {

bool HuffmanTable::Build(const uint8_t* lengths, size_t count) {
  built_ = false;
  quick_.fill(kNoQuick);
  first_code_.fill(0);
  limit_.fill(0);
  first_index_.fill(0);
  std::array<uint32_t, kMaxLength + 1> per_length{};
  for (size_t i = 0; i < count; ++i) {
    if (lengths[i] > kMaxLength) return false;
    ++per_length[lengths[i]];
  }
  per_length[0] = 0;
  // Assign left-aligned 16-bit code ranges per length; running past 1 << 16 means over-subscribed.
  uint32_t code = 0;
  uint32_t index = 0;
  for (unsigned len = 1; len <= kMaxLength; ++len) {
    first_code_[len] = code;
    first_index_[len] = index;
    code += per_length[len] << (16 - len);
    if (code > (1u << 16)) return false;
    limit_[len] = code;
    index += per_length[len];
  }
  sorted_.assign(index, 0);
  std::array<uint32_t, kMaxLength + 1> next = {};
  for (unsigned len = 1; len <= kMaxLength; ++len) next[len] = first_index_[len];
  for (size_t i = 0; i < count; ++i) {
    if (lengths[i] != 0) sorted_[next[lengths[i]]++] = static_cast<uint16_t>(i);
  }
  for (unsigned len = 1; len <= kQuickBits; ++len) {
    for (uint32_t k = 0; k < per_length[len]; ++k) {
      const uint32_t start = (first_code_[len] + (k << (16 - len))) >> (16 - kQuickBits);
      const uint32_t span = 1u << (kQuickBits - len);
      const uint16_t entry = static_cast<uint16_t>(sorted_[first_index_[len] + k] << 4 | len);
      for (uint32_t j = 0; j < span; ++j) quick_[start + j] = entry;
    }
  }
  built_ = true;
  return true;
}

Result<unsigned> HuffmanTable::DecodeLong(BitReader& bits, uint32_t code) const {
  if (!built_) return Status(ERAR_BAD_DATA);
  for (unsigned len = kQuickBits + 1; len <= kMaxLength; ++len) {
    if (code < limit_[len]) {
      if (code < first_code_[len]) return Status(ERAR_BAD_DATA);
      const uint32_t offset = (code - first_code_[len]) >> (16 - len);
      bits.Skip(len);
      return unsigned{sorted_[first_index_[len] + offset]};
    }
  }
  return Status(ERAR_BAD_DATA);
}

}  // namespace orvelle::engine

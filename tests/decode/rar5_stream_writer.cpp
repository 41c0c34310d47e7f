#include "rar5_stream_writer.h"

#include <cstddef>

namespace orvelle::engine::decode_test {
namespace {
constexpr unsigned kDistanceBits = 7;  // fits 64 and 80 slots alike
constexpr unsigned kLengthBits = 6;
constexpr unsigned kLowBits = 4;
}  // namespace

void Rar5StreamWriter::Bits(uint64_t value, unsigned count) {
  for (unsigned i = count; i-- > 0;) {
    acc_ = acc_ << 1 | ((value >> i) & 1);
    if (++acc_bits_ == 8) {
      block_.push_back(static_cast<uint8_t>(acc_));
      acc_ = 0;
      acc_bits_ = 0;
    }
  }
}

void Rar5StreamWriter::Tables(unsigned main_length, unsigned level_length) {
  main_bits_ = main_length;
  for (int i = 0; i < 20; ++i) Bits(level_length, 4);
  // Each code length as one level symbol: the level code gives symbol s the code s.
  auto lengths = [&](unsigned count, unsigned length) {
    for (unsigned i = 0; i < count; ++i) Bits(length, level_length);
  };
  lengths(306, main_length);
  lengths(extended_ ? 80 : 64, kDistanceBits);
  lengths(16, kLowBits);
  lengths(44, kLengthBits);
}

void Rar5StreamWriter::Length(uint32_t length, unsigned symbol_base, unsigned code_bits) {
  const uint32_t value = length - 2;
  for (unsigned slot = 0; slot < 44; ++slot) {
    const unsigned extra = slot < 8 ? 0 : slot / 4 - 1;
    const uint32_t base = slot < 8 ? slot : (4 | (slot & 3)) << extra;
    if (value >= base && value - base < (1u << extra)) {
      Bits(symbol_base + slot, code_bits);
      Bits(value - base, extra);
      return;
    }
  }
}

void Rar5StreamWriter::Match(uint32_t length, uint64_t distance) {
  const uint32_t bonus = (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000);
  Length(length - bonus, 262, main_bits_);
  const uint64_t value = distance - 1;
  for (unsigned slot = 0; slot < (extended_ ? 80u : 64u); ++slot) {
    const unsigned extra = slot < 4 ? 0 : slot / 2 - 1;
    const uint64_t base = slot < 4 ? slot : uint64_t{2 | (slot & 1)} << extra;
    if (value < base || value - base >= (uint64_t{1} << extra)) continue;
    Bits(slot, kDistanceBits);
    const uint64_t rest = value - base;
    if (extra >= 4) {
      Bits(rest >> 4, extra - 4);
      Bits(rest & 15, kLowBits);
    } else {
      Bits(rest, extra);
    }
    return;
  }
}

void Rar5StreamWriter::RepeatDistance(unsigned index, uint32_t length) {
  Bits(258 + index, main_bits_);
  Length(length, 0, kLengthBits);
}

void Rar5StreamWriter::FilterNumber(uint32_t value) {
  const unsigned bytes = value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
  Bits(bytes - 1, 2);
  for (unsigned i = 0; i < bytes; ++i) Bits((value >> (8 * i)) & 0xFF, 8);
}

void Rar5StreamWriter::Filter(uint32_t start, uint32_t length, unsigned type, unsigned channels) {
  Bits(256, main_bits_);
  FilterNumber(start);
  FilterNumber(length);
  Bits(type, 3);
  if (type == 0) Bits(channels - 1, 5);
}

void Rar5StreamWriter::EndBlock(bool last, bool tables_present) {
  const unsigned used_bits = acc_bits_ == 0 ? 8 : acc_bits_;
  if (acc_bits_ != 0) Bits(0, 8 - acc_bits_);
  const size_t size = block_.size();
  const unsigned size_bytes = size < 0x100 ? 1 : size < 0x10000 ? 2 : 3;
  const uint8_t flags = static_cast<uint8_t>((used_bits - 1) | (size_bytes - 1) << 3 | (last ? 0x40 : 0) |
                                             (tables_present ? 0x80 : 0));
  uint8_t check = 0x5A ^ flags;
  std::vector<uint8_t> size_field;
  for (unsigned i = 0; i < size_bytes; ++i) {
    size_field.push_back(static_cast<uint8_t>(size >> (8 * i)));
    check ^= size_field.back();
  }
  out_.push_back(flags);
  out_.push_back(check);
  out_.insert(out_.end(), size_field.begin(), size_field.end());
  out_.insert(out_.end(), block_.begin(), block_.end());
  block_.clear();
}

}  // namespace orvelle::engine::decode_test

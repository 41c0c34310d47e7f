/*
 * Builds RAR5 compressed blocks bit by bit: Bits packs values most significant bit first into a
 * byte accumulator, each full byte goes to the current block, and EndBlock pads the last byte,
 * puts the block header in front and moves the block to the output. Tables must come first in a
 * block, because it sets the main code width that Literal, Match, RepeatDistance, RepeatLast and
 * Filter all write with.
 */
#include "rar5_stream_writer.h"

#include <cstddef>

#include "rar5_symbols.h"

namespace orvelle::engine::decode_test {
namespace {
constexpr unsigned kDistanceBits = 7;  // fits 64 and 80 slots alike
constexpr unsigned kLengthBits = 6;
constexpr unsigned kLowBits = 4;
}  // namespace

void Rar5StreamWriter::Bits(uint64_t value, unsigned count) {
  // Writes the low count bits of value from the highest down; Bits(5, 3) sends 1, 0, 1.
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
  // Twenty level-code lengths of 4 bits each, all equal, so the level code is fixed-length.
  for (int i = 0; i < 20; ++i) Bits(level_length, 4);
  // Each code length as one level symbol: the level code gives symbol s the code s.
  auto lengths = [&](unsigned count, unsigned length) {
    for (unsigned i = 0; i < count; ++i) Bits(length, level_length);
  };
  // The tables follow in this order: main, distance, low distance bits, length.
  lengths(306, main_length);
  lengths(extended_ ? 80 : 64, kDistanceBits);
  lengths(16, kLowBits);
  lengths(44, kLengthBits);
}

void Rar5StreamWriter::Length(uint32_t length, unsigned symbol_base, unsigned code_bits) {
  const rarfixture::SlotBits slot = rarfixture::Rar5LengthSlot(length);
  Bits(symbol_base + static_cast<unsigned>(slot.slot), code_bits);
  Bits(slot.extra, static_cast<unsigned>(slot.bits));
}

void Rar5StreamWriter::Match(uint32_t length, uint64_t distance) {
  // The bonus comes off before the slot lookup; main symbols from 262 on are the length slots.
  Length(length - rarfixture::Rar5LengthBonus(distance), 262, main_bits_);
  const rarfixture::SlotBits slot = rarfixture::Rar5DistanceSlot(distance);
  const auto extra = static_cast<unsigned>(slot.bits);
  Bits(static_cast<uint64_t>(slot.slot), kDistanceBits);
  // With 4 or more extra bits, the low 4 go through the low-bits code and the rest raw: 6 extra
  // bits 101101 go as 10, then 1101.
  if (extra >= 4) {
    Bits(slot.extra >> 4, extra - 4);
    Bits(slot.extra & 15, kLowBits);
  } else {
    Bits(slot.extra, extra);
  }
}

void Rar5StreamWriter::RepeatDistance(unsigned index, uint32_t length) {
  // Symbols 258 to 261 pick repeat distance 0 to 3, and the length uses the length table from
  // symbol 0.
  Bits(258 + index, main_bits_);
  Length(length, 0, kLengthBits);
}

void Rar5StreamWriter::FilterNumber(uint32_t value) {
  // The byte count is sent minus one in 2 bits, then the bytes low first: 0x1234 gives 1, then
  // 0x34, 0x12.
  const unsigned bytes = value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
  Bits(bytes - 1, 2);
  for (unsigned i = 0; i < bytes; ++i) Bits((value >> (8 * i)) & 0xFF, 8);
}

void Rar5StreamWriter::Filter(uint32_t start, uint32_t length, unsigned type, unsigned channels) {
  Bits(256, main_bits_);
  FilterNumber(start);
  FilterNumber(length);
  Bits(type, 3);
  // Only filter type 0 carries a channel count, sent as channels minus one in 5 bits.
  if (type == 0) Bits(channels - 1, 5);
}

void Rar5StreamWriter::EndBlock(bool last, bool tables_present) {
  // Bits used in the last byte, taken before padding: 3 pending bits give 3 and 5 zero bits of
  // padding; none pending means the last byte is full, so 8.
  const int used_bits = acc_bits_ == 0 ? 8 : static_cast<int>(acc_bits_);
  if (acc_bits_ != 0) Bits(0, 8 - acc_bits_);
  const rarfixture::Bytes header = rarfixture::Rar5BlockHeader(block_.size(), used_bits, last, tables_present);
  out_.insert(out_.end(), header.begin(), header.end());
  out_.insert(out_.end(), block_.begin(), block_.end());
  block_.clear();
}

}  // namespace orvelle::engine::decode_test

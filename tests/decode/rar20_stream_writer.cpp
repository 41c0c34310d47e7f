/*
 * Writes RAR 2.0 compressed streams symbol by symbol for the decoder tests. Tables writes the
 * block header and each code length as its change mod 16 from the previous table, in a level code,
 * then builds canonical codes from the lengths. The match methods map lengths and distances onto
 * slot tables. They write the slot symbol in the current codes, followed by the slot's extra bits.
 * Codes set by one Tables call serve each symbol up to the next call, and last_lengths_ keeps the
 * lengths so the next table can be a delta.
 */
#include "rar20_stream_writer.h"

#include <algorithm>
#include <cstdlib>

namespace orvelle::engine::decode_test {
namespace {

// Slot tables of the format: lengths 0..7 one each, then four slots per extra bit; distances 0..3,
// then two slots per extra bit up to 16.
struct Slot {
  uint32_t base;
  unsigned bits;
};
// Each base grows by the span of the slot before it. Lengths get slots 0..7 of width 1, then 8,
// 10, 12 and 14 with one extra bit, and 16 onward with two, up to five bits. Distances get 0..3,
// then 4 and 6 with one bit, 8 and 12 with two, up to sixteen bits.
std::vector<Slot> Slots(size_t count, size_t plain, size_t per_bit, unsigned max_bits) {
  std::vector<Slot> slots;
  uint32_t base = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned bits = i < plain ? 0 : std::min<unsigned>(max_bits, static_cast<unsigned>((i - plain) / per_bit + 1));
    slots.push_back({base, bits});
    base += 1u << bits;
  }
  return slots;
}
const std::vector<Slot>& LengthSlots() {
  static const std::vector<Slot> kSlots = Slots(28, 8, 4, 5);
  return kSlots;
}
const std::vector<Slot>& DistanceSlots() {
  static const std::vector<Slot> kSlots = Slots(48, 4, 2, 16);
  return kSlots;
}
// Takes the last slot whose base is at most the value; for example, length value 9 lands in slot 8
// (base 8, one bit) with extra bits 1. Only the last slot can be too narrow for a value, and that
// aborts.
size_t SlotOf(const std::vector<Slot>& slots, uint32_t value) {
  size_t i = 0;
  while (i + 1 < slots.size() && slots[i + 1].base <= value) ++i;
  if (value - slots[i].base >= (1u << slots[i].bits)) std::abort();  // not expressible
  return i;
}

}  // namespace

// Shorter codes come first, and equal lengths go in symbol order, with the next code doubled at
// each length step. Lengths {1, 2, 2} give 0, 10 and 11. Zero-length symbols keep an empty Code.
std::vector<Code> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  std::vector<Code> codes(lengths.size());
  uint32_t next = 0;
  for (unsigned length = 1; length <= 15; ++length) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == length) codes[s] = {next++, length};
    }
    next <<= 1;
  }
  return codes;
}

std::vector<uint8_t> Rar20StreamWriter::CompleteLzLengths(bool alternate) {
  // Complete codes (some readers reject others): 214 main symbols of 8 bits and 84 of 9, 16
  // distance symbols of 5 bits and 32 of 6, 4 length symbols of 4 bits and 24 of 5. The alternate
  // table gives the short codes to the other end of each alphabet.
  std::vector<uint8_t> lengths;
  const auto append = [&](size_t short_count, uint8_t short_length, size_t long_count) {
    std::vector<uint8_t> part(short_count, short_length);
    part.insert(part.end(), long_count, static_cast<uint8_t>(short_length + 1));
    if (alternate) std::reverse(part.begin(), part.end());
    lengths.insert(lengths.end(), part.begin(), part.end());
  };
  // These come in the order Tables splits them: 298 main, 48 distance and 28 length symbols.
  // 214/256 + 84/512 fills the code space exactly.
  append(214, 8, 84);
  append(16, 5, 32);
  append(4, 4, 24);
  return lengths;
}

// Each channel has 257 symbols: 255 of 8 bits and 2 of 9, which fill the code space exactly.
std::vector<uint8_t> Rar20StreamWriter::CompleteAudioLengths(size_t channels) {
  std::vector<uint8_t> lengths;
  for (size_t c = 0; c < channels; ++c) {
    lengths.insert(lengths.end(), 255, uint8_t{8});
    lengths.insert(lengths.end(), 2, uint8_t{9});
  }
  return lengths;
}

void Rar20StreamWriter::Tables(bool audio, const std::vector<uint8_t>& lengths, bool keep,
                               const std::vector<uint8_t>& level_lengths) {
  bits_.Put(audio ? 1 : 0, 1);
  bits_.Put(keep ? 1 : 0, 1);
  // Without keep the previous lengths count as zero, so every delta is the length itself.
  if (!keep) std::fill(last_lengths_.begin(), last_lengths_.end(), uint8_t{0});
  // This is the channel count minus one, found from 257 symbols per channel.
  if (audio) bits_.Put(static_cast<uint32_t>(lengths.size() / 257 - 1), 2);
  std::vector<uint8_t> level = level_lengths;
  if (level.empty()) {
    // The default level code has 13 lengths of 4 and 6 of 5, a complete code over 19 symbols.
    level.assign(13, 4);
    level.insert(level.end(), 6, uint8_t{5});
  }
  for (uint8_t l : level) bits_.Put(l, 4);
  const std::vector<Code> level_codes = CanonicalCodes(level);
  for (size_t i = 0; i < lengths.size(); ++i) {
    // Only level symbols 0..15 are used, each length going as its change mod 16: 9 after 8 gives
    // 1, and 8 after 9 gives 15.
    const unsigned delta = (lengths[i] - last_lengths_[i]) & 15;
    bits_.Put(level_codes[delta].bits, level_codes[delta].length);
    last_lengths_[i] = lengths[i];
  }
  if (audio) {
    audio_.clear();
    for (size_t c = 0; c < lengths.size() / 257; ++c) {
      audio_.push_back(CanonicalCodes(std::vector<uint8_t>(lengths.begin() + static_cast<ptrdiff_t>(c * 257),
                                                           lengths.begin() + static_cast<ptrdiff_t>(c * 257 + 257))));
    }
  } else {
    main_ = CanonicalCodes(std::vector<uint8_t>(lengths.begin(), lengths.begin() + 298));
    distance_ = CanonicalCodes(std::vector<uint8_t>(lengths.begin() + 298, lengths.begin() + 298 + 48));
    length_ = CanonicalCodes(std::vector<uint8_t>(lengths.begin() + 298 + 48, lengths.end()));
  }
}

void Rar20StreamWriter::LongMatch(uint32_t length, uint32_t distance) {
  // Far distances store the length one shorter at 0x2000 and again at 0x40000, and LzEncoder only
  // sends lengths that stay at least 3.
  if (distance >= 0x2000) --length;
  if (distance >= 0x40000) --length;
  // Writes main symbol 270 plus the length slot and its extra bits, then the distance slot in the
  // distance table and its extra bits. Length 10 at distance 5 gives symbol 277 with no extra
  // bits, then distance slot 4 with one extra bit of 0.
  const size_t length_slot = SlotOf(LengthSlots(), length - 3);
  Symbol(main_, static_cast<unsigned>(270 + length_slot));
  bits_.Put(length - 3 - LengthSlots()[length_slot].base, LengthSlots()[length_slot].bits);
  const size_t distance_slot = SlotOf(DistanceSlots(), distance - 1);
  Symbol(distance_, static_cast<unsigned>(distance_slot));
  bits_.Put(distance - 1 - DistanceSlots()[distance_slot].base, DistanceSlots()[distance_slot].bits);
}

void Rar20StreamWriter::ShortMatch(uint32_t distance) {
  static const uint32_t kBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
  static const unsigned kBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
  // Picks the highest slot whose base fits distance - 1. Distance 100 gives slot 5 (base 64),
  // symbol 266, and 35 in 6 bits.
  unsigned slot = 7;
  while (kBase[slot] > distance - 1) --slot;
  Symbol(main_, 261 + slot);
  bits_.Put(distance - 1 - kBase[slot], kBits[slot]);
}

void Rar20StreamWriter::OldDistance(unsigned which, uint32_t length, uint32_t distance) {
  // The stored length drops by one at each of 0x101, 0x2000 and 0x40000. It is then sent as length
  // - 2 through the length table, after main symbol 257 + which.
  if (distance >= 0x101) --length;
  if (distance >= 0x2000) --length;
  if (distance >= 0x40000) --length;
  Symbol(main_, 257 + which);
  const size_t slot = SlotOf(LengthSlots(), length - 2);
  Symbol(length_, static_cast<unsigned>(slot));
  bits_.Put(length - 2 - LengthSlots()[slot].base, LengthSlots()[slot].bits);
}

}  // namespace orvelle::engine::decode_test

/*
 * Reverses the transforms a RAR5 stream applies to ranges of its output: delta coding split into
 * byte channels, and x86 or ARM branch targets stored relative to their own position. The branch
 * filters work in place and take the range's offset in the entry's output to find each
 * instruction's position.
 */
#include "rar50_filters.h"

#include "common/little_endian.h"

namespace orvelle::engine::rar50 {

void UndoDelta(const uint8_t* in, uint8_t* out, size_t length, unsigned channels) {
  size_t from = 0;
  for (unsigned channel = 0; channel < channels; ++channel) {
    uint8_t previous = 0;
    for (size_t to = channel; to < length; to += channels) {
      // Channels are read from in one after another but written interleaved: with 3 channels and
      // length 7, channel 0 reads in[0..2] into out[0], out[3] and out[6].
      previous = static_cast<uint8_t>(previous - in[from++]);
      out[to] = previous;
    }
  }
}

void UndoE8E9(uint8_t* data, size_t length, uint64_t file_offset, bool with_e9) {
  // The encoder worked modulo a 16 MiB "file", so addresses within it were made relative.
  constexpr uint32_t kSpan = 1u << 24;
  if (length < 5) return;
  for (size_t i = 0; i + 4 < length;) {
    const uint8_t opcode = data[i++];
    if (opcode != 0xE8 && !(with_e9 && opcode == 0xE9)) continue;
    // i already points past the opcode, so here is the position of the 4-byte address within the
    // 16 MiB span.
    const uint32_t here = static_cast<uint32_t>((file_offset + i) % kSpan);
    const uint32_t address = LoadLe32(data + i);
    if (address & 0x80000000u) {
      if (((address + here) & 0x80000000u) == 0) StoreLe32(data + i, address + kSpan);
    } else if (address < kSpan) {
      StoreLe32(data + i, address - here);
    }
    i += 4;
  }
}

void UndoArm(uint8_t* data, size_t length, uint64_t file_offset) {
  for (size_t i = 0; i + 3 < length; i += 4) {
    if (data[i + 3] != 0xEB) continue;  // BL with the "always" condition
    uint32_t target = uint32_t{data[i]} | uint32_t{data[i + 1]} << 8 | uint32_t{data[i + 2]} << 16;
    target -= static_cast<uint32_t>((file_offset + i) / 4);
    data[i] = static_cast<uint8_t>(target);
    data[i + 1] = static_cast<uint8_t>(target >> 8);
    data[i + 2] = static_cast<uint8_t>(target >> 16);
  }
}

}  // namespace orvelle::engine::rar50

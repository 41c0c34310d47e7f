/*
 * Recognises the six standard filter programs by an XOR check byte, a bitwise CRC-32 and their
 * length, and undoes each filter with a native routine instead of running the program.
 * IdentifyFilterProgram maps the program bytes to a FilterKind, and RunFilter then checks the
 * block length and registers for that kind before calling its routine. The x86 and IA-64 routines
 * rewrite addresses in place and return data. The delta, RGB and audio routines rebuild bytes from
 * a packed source into scratch and return scratch.
 */
#include "rar29_filters.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "common/little_endian.h"

namespace orvelle::engine::rar29 {
namespace {

uint32_t ProgramCrc(const uint8_t* data, size_t size) {
  // Programs are hashed once when they arrive, so a bitwise CRC is fast enough.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // Reflected CRC-32 with polynomial 0xEDB88320; the mask 0u - (crc & 1u) is all ones only when
    // the low bit is set, so the XOR needs no branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// x86 CALL (E8) and JMP (E9) targets were made absolute by the archiver; turn them back into relative ones.
void UndoE8(uint8_t* data, uint32_t length, uint64_t file_offset, bool e9_too) {
  constexpr uint32_t kAddressSpace = 0x1000000;
  if (length < 5) return;
  const auto base = static_cast<uint32_t>(file_offset);
  for (uint32_t i = 0; i + 5 <= length; ++i) {
    if (data[i] != 0xE8 && !(e9_too && data[i] == 0xE9)) continue;
    // The address is taken relative to the operand's own position. For example, with base 0 and an
    // opcode at i = 10, here is 11, so a stored 100 becomes 89.
    const uint32_t here = base + i + 1;
    const auto address = static_cast<int32_t>(LoadLe32(data + i + 1));
    // A negative address is rewritten only when here + address is not below zero; otherwise it is
    // left alone, as is any positive address of 0x1000000 or more.
    if (address < 0) {
      if (here >= 0u - static_cast<uint32_t>(address))
        StoreLe32(data + i + 1, static_cast<uint32_t>(address) + kAddressSpace);
    } else if (static_cast<uint32_t>(address) < kAddressSpace) {
      StoreLe32(data + i + 1, static_cast<uint32_t>(address) - here);
    }
    // Together with the loop's ++i, this steps past the four operand bytes, so an operand byte is
    // never read as an opcode.
    i += 4;
  }
}

uint32_t GetBits(const uint8_t* bundle, unsigned bit_pos, unsigned count) {
  uint32_t value = 0;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned at = bit_pos + i;
    // Bits are taken least significant first within each byte. For example, bit_pos 6 and count 4
    // take bits 6 and 7 of byte 0, then bits 0 and 1 of byte 1.
    value |= static_cast<uint32_t>((bundle[at >> 3] >> (at & 7)) & 1u) << i;
  }
  return value;
}

void SetBits(uint8_t* bundle, unsigned bit_pos, unsigned count, uint32_t value) {
  for (unsigned i = 0; i < count; ++i) {
    const unsigned at = bit_pos + i;
    const auto mask = static_cast<uint8_t>(1u << (at & 7));
    if ((value >> i) & 1u) {
      bundle[at >> 3] |= mask;
    } else {
      bundle[at >> 3] &= static_cast<uint8_t>(~mask);
    }
  }
}

// IA-64 branch targets: in each 16-byte bundle whose template holds branch slots, the 20-bit immediate
// of an opcode-5 slot was made absolute (in bundles); make it relative again.
void UndoItanium(uint8_t* data, uint32_t length, uint64_t file_offset) {
  static constexpr std::array<uint8_t, 16> kBranchSlots = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  auto bundle_index = static_cast<uint32_t>(file_offset >> 4);
  for (uint32_t pos = 0; pos + 21 < length; pos += 16, ++bundle_index) {
    uint8_t* bundle = data + pos;
    // The low five bits are the bundle template; templates below 0x10 have no table entry and are
    // skipped.
    const int template_index = (bundle[0] & 0x1F) - 0x10;
    if (template_index < 0) continue;
    const uint8_t slots = kBranchSlots[static_cast<size_t>(template_index)];
    for (unsigned slot = 0; slot < 3; ++slot) {
      if (!((slots >> slot) & 1u)) continue;
      // Each slot is 41 bits wide and follows the 5-bit template. The opcode sits in the slot's
      // bits 37..40, and the 20-bit target sits in bits 13..32.
      const unsigned start = slot * 41 + 5;
      if (GetBits(bundle, start + 37, 4) != 5) continue;
      const uint32_t target = GetBits(bundle, start + 13, 20);
      // The target is made relative by subtracting the bundle number and wrapping to 20 bits. For
      // example, target 10 in bundle 3 becomes 7.
      SetBits(bundle, start + 13, 20, (target - bundle_index) & 0xFFFFF);
    }
  }
}

// Bytes were stored as differences from the previous byte of the same channel, channel after channel.
void UndoDelta(const uint8_t* src, uint8_t* dst, uint32_t length, uint32_t channels) {
  for (uint32_t channel = 0; channel < channels; ++channel) {
    uint8_t previous = 0;
    // The source is read in order, one whole channel after another. For example, with 2 channels
    // and length 4, source bytes 0 and 1 go to dst[0] and dst[2].
    for (uint32_t i = channel; i < length; i += channels) {
      // Each byte is the previous output minus the stored byte, mod 256. For example, previous 0
      // and stored 0xFF give 1.
      previous = static_cast<uint8_t>(previous - *src++);
      dst[i] = previous;
    }
  }
}

// 24-bit pixels predicted from the pixels above (a Paeth-like choice), stored per colour plane, with
// red and blue kept as differences from green.
void UndoRgb(const uint8_t* src, uint8_t* dst, uint32_t length, uint32_t width, uint32_t red_offset) {
  for (uint32_t plane = 0; plane < 3; ++plane) {
    unsigned predicted = 0;
    for (uint32_t i = plane; i < length; i += 3) {
      // Rows before the first are predicted only from the left byte of the same plane. RunFilter
      // requires a width above 3, so dst[i - width + 3] lies before i and has already been
      // written.
      if (i >= width) {
        const unsigned upper_left = dst[i - width];
        const unsigned upper = dst[i - width + 3];
        const int d_upper = std::abs(static_cast<int>(upper) - static_cast<int>(upper_left));
        const int d_left = std::abs(static_cast<int>(predicted) - static_cast<int>(upper_left));
        const int d_both = std::abs(static_cast<int>(upper) - static_cast<int>(upper_left) +
                                    static_cast<int>(predicted) - static_cast<int>(upper_left));
        // The left value stays when the upper difference is no larger than both others. Otherwise
        // the code picks the byte at i - width + 3 if d_left <= d_both, or else the byte at i -
        // width.
        if (d_upper > d_left || d_upper > d_both) predicted = d_left <= d_both ? upper : upper_left;
      }
      predicted = (predicted - *src++) & 0xFFu;
      dst[i] = static_cast<uint8_t>(predicted);
    }
  }
  // Green sits at i + 1 in each triple, and its value is added back to the bytes at i and i + 2.
  // RunFilter keeps red_offset within 0..2.
  for (uint32_t i = red_offset; i + 2 < length; i += 3) {
    dst[i] = static_cast<uint8_t>(dst[i] + dst[i + 1]);
    dst[i + 2] = static_cast<uint8_t>(dst[i + 2] + dst[i + 1]);
  }
}

// Sound samples predicted from the last three differences with weights that adapt every 32 samples.
void UndoAudio(const uint8_t* src, uint8_t* dst, uint32_t length, uint32_t channels) {
  for (uint32_t channel = 0; channel < channels; ++channel) {
    int weight[3] = {0, 0, 0};
    int delta[3] = {0, 0, 0};
    int error[7] = {0, 0, 0, 0, 0, 0, 0};
    int last_delta = 0;
    unsigned last_byte = 0;
    uint32_t count = 0;
    for (uint32_t i = channel; i < length; i += channels) {
      const int stored = static_cast<int8_t>(*src++);
      delta[2] = delta[1];
      delta[1] = last_delta - delta[0];
      delta[0] = last_delta;
      // The prediction is eight times the last byte plus the weighted recent deltas, divided by 8
      // and wrapped to a byte.
      const unsigned predicted = static_cast<unsigned>((8 * static_cast<int>(last_byte) + weight[0] * delta[0] +
                                                        weight[1] * delta[1] + weight[2] * delta[2]) >>
                                                       3) &
                                 0xFFu;
      const unsigned value = (predicted - static_cast<unsigned>(stored)) & 0xFFu;
      // error[0] scores a zero step; each pair 1..6 scores a step up or down for the weight of
      // delta[0], delta[1] or delta[2].
      const int miss = stored * 8;
      error[0] += std::abs(miss);
      error[1] += std::abs(miss - delta[0]);
      error[2] += std::abs(miss + delta[0]);
      error[3] += std::abs(miss - delta[1]);
      error[4] += std::abs(miss + delta[1]);
      error[5] += std::abs(miss - delta[2]);
      error[6] += std::abs(miss + delta[2]);
      last_delta = static_cast<int8_t>(value - last_byte);
      last_byte = value;
      dst[i] = static_cast<uint8_t>(value);
      // The check also fires on the first sample, when count is 0, and then every 32 samples.
      if ((count++ & 0x1F) == 0) {
        int best = 0;
        for (int k = 1; k < 7; ++k) {
          if (error[k] < error[best]) best = k;
        }
        std::memset(error, 0, sizeof(error));
        if (best > 0) {
          // An odd best index lowers the weight and an even one raises it. For example, best 3
          // lowers weight[1] unless it is already below -16.
          int& w = weight[(best - 1) / 2];
          if (best % 2 == 1) {
            if (w >= -16) --w;
          } else if (w < 16) {
            ++w;
          }
        }
      }
    }
  }
}

}  // namespace

FilterKind IdentifyFilterProgram(const uint8_t* code, size_t size) {
  struct Known {
    uint32_t size;
    uint32_t crc;
    FilterKind kind;
  };
  static constexpr std::array<Known, 6> kKnown = {{
      {53, 0xAD576887u, FilterKind::E8},
      {57, 0x3CD7E57Eu, FilterKind::E8E9},
      {120, 0x3769893Fu, FilterKind::Itanium},
      {29, 0x0E06077Du, FilterKind::Delta},
      {149, 0x1C2C5DC8u, FilterKind::Rgb},
      {216, 0xBC85E701u, FilterKind::Audio},
  }};
  if (size == 0) return FilterKind::Unknown;
  uint8_t check = 0;
  // The first byte must equal the XOR of all the others before the CRC is computed.
  for (size_t i = 1; i < size; ++i) check ^= code[i];
  if (check != code[0]) return FilterKind::Unknown;
  const uint32_t crc = ProgramCrc(code, size);
  for (const Known& known : kKnown) {
    // A program is recognised only when both its size and its CRC match the same entry.
    if (known.size == size && known.crc == crc) return known.kind;
  }
  return FilterKind::Unknown;
}

Result<uint8_t*> RunFilter(const FilterParams& params, uint8_t* data, uint8_t* scratch) {
  const uint32_t length = params.length;
  switch (params.kind) {
    case FilterKind::E8:
    case FilterKind::E8E9:
      // E8, E8E9 and Itanium work in place and return data, so only the total block length is
      // bounded.
      if (length > kFilterMaxBlock) return Status(ERAR_BAD_DATA);
      UndoE8(data, length, params.file_offset, params.kind == FilterKind::E8E9);
      return data;
    case FilterKind::Itanium:
      if (length > kFilterMaxBlock) return Status(ERAR_BAD_DATA);
      UndoItanium(data, length, params.file_offset);
      return data;
    case FilterKind::Delta:
      // The program writes its result behind its input, so a real block is at most half the memory.
      if (length > kFilterMaxBlock / 2 || params.r0 == 0) return Status(ERAR_BAD_DATA);
      UndoDelta(data, scratch, length, params.r0);
      return scratch;
    case FilterKind::Rgb:
      // A width of more than 3 keeps the upper-right read behind the current byte, and a
      // red_offset of 2 or less keeps the green byte inside its triple.
      if (length > kFilterMaxBlock / 2 || length < 3 || params.r0 <= 3 || params.r0 > length || params.r1 > 2) {
        return Status(ERAR_BAD_DATA);
      }
      UndoRgb(data, scratch, length, params.r0, params.r1);
      return scratch;
    case FilterKind::Audio:
      if (length > kFilterMaxBlock / 2 || params.r0 == 0) return Status(ERAR_BAD_DATA);
      UndoAudio(data, scratch, length, params.r0);
      return scratch;
    case FilterKind::Unknown:
      break;
  }
  return Status(ERAR_BAD_DATA);
}

}  // namespace orvelle::engine::rar29

// The transforms a RAR5 stream may ask for over a range of its output, undone after decoding: delta
// coding per byte channel, x86 CALL (and JMP) targets turned absolute, ARM BL targets turned absolute.
#ifndef ORVELLE_ENGINE_DECODE_RAR50_RAR50_FILTERS_H
#define ORVELLE_ENGINE_DECODE_RAR50_RAR50_FILTERS_H

#include <cstddef>
#include <cstdint>

namespace orvelle::engine::rar50 {

enum class FilterType : uint8_t { Delta = 0, E8 = 1, E8E9 = 2, Arm = 3 };

// The longest range one filter may cover; a longer one is damaged data.
inline constexpr uint32_t kMaxFilterBytes = 0x400000;

// Delta: the range holds each channel's bytes one after the other, as differences; writes the
// interleaved bytes to out (which must not overlap in).
void UndoDelta(const uint8_t* in, uint8_t* out, size_t length, unsigned channels);

// x86: file_offset is where the range starts in the entry's output; the addresses are relative to it.
void UndoE8E9(uint8_t* data, size_t length, uint64_t file_offset, bool with_e9);

void UndoArm(uint8_t* data, size_t length, uint64_t file_offset);

}  // namespace orvelle::engine::rar50

#endif

// The standard filters of the RAR 2.9 codec. The archiver sends every filter as a program for a small
// virtual machine, but it only ever writes six programs; we recognise those by the CRC-32 and length of
// their byte code and run our own native version of each. Any other program is refused: we never run
// code that came with an archive.
#ifndef ORVELLE_ENGINE_DECODE_RAR29_RAR29_FILTERS_H
#define ORVELLE_ENGINE_DECODE_RAR29_RAR29_FILTERS_H

#include <cstddef>
#include <cstdint>

#include "common/result.h"

namespace orvelle::engine::rar29 {

enum class FilterKind : uint8_t { Unknown, E8, E8E9, Itanium, Delta, Rgb, Audio };

// The largest block a filter may work on: the part of the machine's memory below its global data.
inline constexpr uint32_t kFilterMaxBlock = 0x3C000;

// Which standard program `code` is (its first byte is an XOR check of the others), or Unknown.
FilterKind IdentifyFilterProgram(const uint8_t* code, size_t size);

// One filter run: `data` holds `length` bytes of decoded output; the result is written to `scratch`
// (at least `length` bytes, never overlapping data) or in place. Returns where the filtered bytes are
// (data or scratch), or ERAR_BAD_DATA when the parameters make no sense for the filter.
// `file_offset` is the block's offset from the start of its entry (the E8/E8E9/Itanium filters turn
// absolute call addresses back into relative ones); `channels` / `width` / `red_offset` come from the
// filter's initial registers.
struct FilterParams {
  FilterKind kind = FilterKind::Unknown;
  uint32_t length = 0;
  uint64_t file_offset = 0;
  uint32_t r0 = 0;  // channels (delta, audio) or row width in bytes (RGB)
  uint32_t r1 = 0;  // the RGB filter's offset of the red byte (0..2)
};
Result<uint8_t*> RunFilter(const FilterParams& params, uint8_t* data, uint8_t* scratch);

}  // namespace orvelle::engine::rar29

#endif

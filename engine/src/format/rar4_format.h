// Parsing of RAR 1.5-4.x blocks into the common block description.
#ifndef ORVELLE_ENGINE_RAR4_FORMAT_H
#define ORVELLE_ENGINE_RAR4_FORMAT_H

#include <cstdint>

#include "common/result.h"
#include "format/archive_entry.h"
#include "volume/volume_file.h"

namespace orvelle::engine {

// Reads the main header at offset (right after the signature): ERAR_BAD_ARCHIVE when the block there is
// no main header, ERAR_BAD_DATA when it is broken.
Result<MainHeader> ReadRar4MainHeader(HeaderByteReader& reader, int64_t offset);

// Reads the block at offset: ERAR_END_ARCHIVE when the volume ends there. The block's next_offset always
// lies beyond offset, so a walk over blocks cannot loop.
Result<Block> ReadRar4Block(HeaderByteReader& reader, int64_t offset);

}  // namespace orvelle::engine

#endif

// Parsing of RAR 1.5-4.x blocks into the common block description.
#ifndef ORVELLE_ENGINE_RAR4_FORMAT_H
#define ORVELLE_ENGINE_RAR4_FORMAT_H

#include <cstdint>

#include "format/archive_entry.h"
#include "volume/volume_file.h"

namespace orvelle::engine {

// Reads the main header at offset (right after the signature). 0 or a result code (13 when the block
// there is no main header, 12 when it is broken).
int ReadRar4MainHeader(HeaderByteReader& reader, int64_t offset, ArchiveInfo* info, int64_t* next_offset);

// Reads the block at offset. 0, 10 when the volume ends there, or a result code. The block's next_offset
// always lies beyond offset, so a walk over blocks cannot loop.
int ReadRar4Block(HeaderByteReader& reader, int64_t offset, Block* block);

}  // namespace orvelle::engine

#endif

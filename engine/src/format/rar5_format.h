// Parsing of RAR5 blocks into the common block description.
#ifndef ORVELLE_ENGINE_RAR5_FORMAT_H
#define ORVELLE_ENGINE_RAR5_FORMAT_H

#include <cstdint>

#include "common/result.h"
#include "format/archive_entry.h"
#include "volume/volume_file.h"

namespace orvelle::engine {

// Headers larger than this are refused as broken: it keeps memory independent of what a header claims.
constexpr uint64_t kRar5MaxHeaderSize = 2 << 20;

// Reads the archive encryption header (if any) and the main header at offset (right after the
// signature). With encrypted headers only info.encrypted_headers is set and next_offset points at the
// first encrypted block.
Result<MainHeader> ReadRar5MainHeader(HeaderByteReader& reader, int64_t offset);

// Reads the block at offset: ERAR_END_ARCHIVE when the volume ends there.
Result<Block> ReadRar5Block(HeaderByteReader& reader, int64_t offset);

}  // namespace orvelle::engine

#endif

// CRC-32 (the zlib / PKZIP polynomial) as RAR uses it for headers and file data; the crypto module's
// sliced implementation under the names the container code uses.
#ifndef ORVELLE_ENGINE_CRC32_H
#define ORVELLE_ENGINE_CRC32_H

#include <cstddef>
#include <cstdint>

#include "check/hashes.h"

namespace orvelle::engine {

// Continues a CRC: pass 0 to start, then the previous result.
inline uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) { return crypto::Crc32(data, size, crc); }

inline uint32_t Crc32(const void* data, size_t size) { return Crc32Update(0, data, size); }

}  // namespace orvelle::engine

#endif

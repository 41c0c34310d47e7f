// CRC-32 (the zlib / PKZIP polynomial) as RAR uses it for headers and file data.
#ifndef ORVELLE_ENGINE_CRC32_H
#define ORVELLE_ENGINE_CRC32_H

#include <cstddef>
#include <cstdint>

namespace orvelle::engine {

// Continues a CRC: pass 0 to start, then the previous result.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

inline uint32_t Crc32(const void* data, size_t size) { return Crc32Update(0, data, size); }

}  // namespace orvelle::engine

#endif

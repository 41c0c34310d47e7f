// Little-endian 32-bit words in byte buffers of any alignment, as the formats, ciphers and filters store them.
#ifndef ORVELLE_ENGINE_COMMON_LITTLE_ENDIAN_H
#define ORVELLE_ENGINE_COMMON_LITTLE_ENDIAN_H

#include <cstdint>

namespace orvelle::engine {

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace orvelle::engine

#endif

// Header blocks framed by hand, for tests that shape a block's fields (or break them) byte by byte.
#ifndef ORVELLE_TESTS_ENGINE_HANDMADE_BLOCKS_H
#define ORVELLE_TESTS_ENGINE_HANDMADE_BLOCKS_H

#include <cstdint>
#include <string>

#include "byte_cursor.h"
#include "check/crc32.h"

namespace handmade {

// A RAR 1.5-4.x block: its check (the low 16 bits of the CRC-32), type, flags and size, then body.
inline std::string Rar4Header(uint8_t type, uint16_t flags, const std::string& body) {
  std::string header(2, '\0');
  header.push_back(static_cast<char>(type));
  orvelle::engine::PutLE(&header, flags, 2);
  orvelle::engine::PutLE(&header, 7 + body.size(), 2);
  header += body;
  const uint32_t crc = orvelle::engine::Crc32(header.data() + 2, header.size() - 2);
  header[0] = static_cast<char>(crc);
  header[1] = static_cast<char>(crc >> 8);
  return header;
}

// A RAR5 block: the CRC-32 of the size and body, the body's size as a vint, then the body.
inline std::string Rar5Header(const std::string& body) {
  std::string sized;
  orvelle::engine::PutVint(&sized, body.size());
  sized += body;
  std::string block;
  orvelle::engine::PutLE(&block, orvelle::engine::Crc32(sized.data(), sized.size()), 4);
  return block + sized;
}

}  // namespace handmade

#endif

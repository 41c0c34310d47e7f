// A minimal RAR 2.9-format archive of stored files, built in memory, for tests that need a valid
// archive but not the corpus.
#ifndef ORVELLE_TESTS_DECODE_HANDMADE_ARCHIVE_H
#define ORVELLE_TESTS_DECODE_HANDMADE_ARCHIVE_H

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvelle::engine::decode_test {

inline void PutLittleEndian(std::vector<unsigned char>* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out->push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
}

// Appends a block whose header CRC (low 16 bits of CRC-32 from the type byte on) is filled in.
inline void AppendBlock(std::vector<unsigned char>* out, std::vector<unsigned char> header_after_crc) {
  const uLong crc = ::crc32(0, header_after_crc.data(), static_cast<uInt>(header_after_crc.size()));
  PutLittleEndian(out, crc & 0xFFFF, 2);
  out->insert(out->end(), header_after_crc.begin(), header_after_crc.end());
}

// files: name and content of each stored entry, in order.
inline std::vector<unsigned char> HandmadeStoredArchive(
    const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<unsigned char> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  AppendBlock(&out, {0x73, 0x00, 0x00, 13, 0, 0, 0, 0, 0, 0, 0});
  for (const auto& [name, content] : files) {
    std::vector<unsigned char> header = {0x74};
    PutLittleEndian(&header, 0x8000, 2);
    PutLittleEndian(&header, 32 + name.size(), 2);
    PutLittleEndian(&header, content.size(), 4);  // packed
    PutLittleEndian(&header, content.size(), 4);  // unpacked
    header.push_back(3);                          // Unix host
    PutLittleEndian(&header, ::crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                     static_cast<uInt>(content.size())), 4);
    PutLittleEndian(&header, 0x5A8E3100, 4);      // a DOS time in 2025
    header.push_back(29);
    header.push_back(0x30);                       // stored
    PutLittleEndian(&header, name.size(), 2);
    PutLittleEndian(&header, 0100644, 4);
    header.insert(header.end(), name.begin(), name.end());
    AppendBlock(&out, header);
    out.insert(out.end(), content.begin(), content.end());
  }
  AppendBlock(&out, {0x7B, 0x00, 0x40, 7, 0});
  return out;
}

}  // namespace orvelle::engine::decode_test

#endif

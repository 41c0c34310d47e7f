#include "unarr_reference.h"

#include <unarr.h>

#include <memory>
#include <string>

#include "handmade_archive.h"

namespace orvelle::engine::decode_test {

std::vector<uint8_t> WrapRar20Stream(const std::vector<uint8_t>& packed, uint32_t unpacked_size, uint32_t crc) {
  std::vector<unsigned char> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  AppendBlock(&out, {0x73, 0x00, 0x00, 13, 0, 0, 0, 0, 0, 0, 0});
  const std::string name = "data.bin";
  std::vector<unsigned char> header = {0x74};
  PutLittleEndian(&header, 0x8000 | 0x80, 2);  // dictionary 1 MiB
  PutLittleEndian(&header, 32 + name.size(), 2);
  PutLittleEndian(&header, packed.size(), 4);
  PutLittleEndian(&header, unpacked_size, 4);
  header.push_back(3);
  PutLittleEndian(&header, crc, 4);
  PutLittleEndian(&header, 0x5A8E3100, 4);
  header.push_back(20);
  header.push_back(0x33);
  PutLittleEndian(&header, name.size(), 2);
  PutLittleEndian(&header, 0100644, 4);
  header.insert(header.end(), name.begin(), name.end());
  AppendBlock(&out, header);
  out.insert(out.end(), packed.begin(), packed.end());
  AppendBlock(&out, {0x7B, 0x00, 0x40, 7, 0});
  return out;
}

std::optional<std::vector<uint8_t>> UnarrDecode(const std::vector<uint8_t>& archive) {
  std::unique_ptr<ar_stream, decltype(&ar_close)> stream(ar_open_memory(archive.data(), archive.size()), ar_close);
  if (!stream) return std::nullopt;
  std::unique_ptr<ar_archive, decltype(&ar_close_archive)> ar(ar_open_rar_archive(stream.get()), ar_close_archive);
  if (!ar || !ar_parse_entry(ar.get())) return std::nullopt;
  std::vector<uint8_t> bytes(ar_entry_get_size(ar.get()));
  if (!bytes.empty() && !ar_entry_uncompress(ar.get(), bytes.data(), bytes.size())) return std::nullopt;
  return bytes;
}

}  // namespace orvelle::engine::decode_test

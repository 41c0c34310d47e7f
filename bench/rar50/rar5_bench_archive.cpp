/*
 * Builds a whole single-volume RAR5 archive in memory and writes it to `path` in one go: the
 * signature, a main header, one file header whose data area is the caller's packed bytes, and an
 * end header. Each header body is assembled with PutVint and PutU32, then wrapped by Header, which
 * puts the body's size and a CRC-32 in front of it. The caller supplies the packed stream, its
 * unpacked size and CRC-32, and the dictionary field.
 */
#include "rar5_bench_archive.h"

#include <zlib.h>

#include <fstream>

namespace orvelle::bench {
namespace {

// Seven bits per byte, lowest group first, with the high bit set while more bytes follow: 300
// becomes 0xAC 0x02. Zero still writes one byte, 0x00.
void PutVint(std::vector<uint8_t>* out, uint64_t v) {
  do {
    uint8_t byte = v & 0x7F;
    v >>= 7;
    if (v != 0) byte |= 0x80;
    out->push_back(byte);
  } while (v != 0);
}

// Little-endian, four bytes.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// CRC-32 of the size field and the header, then both.
std::vector<uint8_t> Header(const std::vector<uint8_t>& body) {
  // The CRC covers the size field and the body, but not the four CRC bytes themselves.
  std::vector<uint8_t> sized;
  PutVint(&sized, body.size());
  sized.insert(sized.end(), body.begin(), body.end());
  std::vector<uint8_t> out;
  PutU32(&out, static_cast<uint32_t>(::crc32(0, sized.data(), static_cast<uInt>(sized.size()))));
  out.insert(out.end(), sized.begin(), sized.end());
  return out;
}

}  // namespace

bool WriteRar5Archive(const std::string& path, const std::string& name, const std::vector<uint8_t>& packed,
                      uint64_t unpacked_size, uint32_t crc32, unsigned dictionary_log2_over_128k) {
  // The fixed eight-byte RAR5 signature comes first, ahead of every header.
  std::vector<uint8_t> archive = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
  std::vector<uint8_t> main;
  PutVint(&main, 1);  // main header
  PutVint(&main, 0);  // no extra, no data
  PutVint(&main, 0);  // archive flags
  const std::vector<uint8_t> main_header = Header(main);
  archive.insert(archive.end(), main_header.begin(), main_header.end());

  std::vector<uint8_t> file;
  PutVint(&file, 2);       // file header
  PutVint(&file, 0x02);    // a data area follows
  PutVint(&file, packed.size());
  PutVint(&file, 0x04);    // CRC32 present
  PutVint(&file, unpacked_size);
  PutVint(&file, 0x1A4);   // rw-r--r--
  PutU32(&file, crc32);
  // Method 3 sits at bit 7 and the dictionary parameter at bit 10. For example, a parameter of 8
  // gives 3 << 7 | 8 << 10 = 384 + 8192 = 8576.
  PutVint(&file, uint64_t{3} << 7 | uint64_t{dictionary_log2_over_128k} << 10);  // version 0, method 3
  PutVint(&file, 1);       // Unix
  PutVint(&file, name.size());
  file.insert(file.end(), name.begin(), name.end());
  const std::vector<uint8_t> file_header = Header(file);
  archive.insert(archive.end(), file_header.begin(), file_header.end());
  // The packed stream follows its file header directly, and its length is the data size written
  // above.
  archive.insert(archive.end(), packed.begin(), packed.end());

  std::vector<uint8_t> end;
  // This is the end-of-archive header, with no flags and no extra fields.
  PutVint(&end, 5);
  PutVint(&end, 0);
  PutVint(&end, 0);
  const std::vector<uint8_t> end_header = Header(end);
  archive.insert(archive.end(), end_header.begin(), end_header.end());

  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  // The stream state reports a failure either to open the file or to write it.
  return static_cast<bool>(out);
}

}  // namespace orvelle::bench

/*
 * Walks the plain headers of a RAR5 archive and collects, for each file header, its name, CRC-32,
 * data offset and data size, plus the encryption and BLAKE2sp records from its extra area.
 * ReadVint decodes the format's variable-length integers. ReadRar5Files steps from one header to
 * the next by the header size plus the data size, and for every file header hands the extra-area
 * bytes to ReadExtraArea. A truncated vint makes .value() throw, and Take reads through at(),
 * which throws when it runs past the end.
 */
#include "corpus_reader.h"

namespace orvelle::crypto::testing {
namespace {

constexpr size_t kRar5SignatureSize = 8;

// Little-endian 32-bit read: the bytes 78 56 34 12 give 0x12345678.
uint32_t Le32(const std::vector<uint8_t>& b, size_t pos) {
  return uint32_t{b[pos]} | uint32_t{b[pos + 1]} << 8 | uint32_t{b[pos + 2]} << 16 |
         uint32_t{b[pos + 3]} << 24;
}

// Copies N bytes starting at pos and moves pos past them.
template <size_t N>
std::array<uint8_t, N> Take(const std::vector<uint8_t>& b, size_t& pos) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = b.at(pos + i);
  pos += N;
  return out;
}

// Each record starts with its size, counted from the byte after that size field. record_end is
// computed at that point so that fields left unread, and record types not handled here, are
// skipped.
void ReadExtraArea(const std::vector<uint8_t>& b, size_t pos, size_t end, Rar5File& file) {
  while (pos < end) {
    const uint64_t size = ReadVint(b, pos).value();
    const size_t record_end = pos + size;
    const uint64_t type = ReadVint(b, pos).value();
    if (type == 1) {
      Rar5Encryption enc;
      ReadVint(b, pos);  // version
      enc.flags = ReadVint(b, pos).value();
      enc.log2_count = b.at(pos++);
      enc.salt = Take<16>(b, pos);
      enc.iv = Take<16>(b, pos);
      // The 12-byte check value is present only when flag 0x01 is set.
      if (enc.flags & 0x01) enc.check_value = Take<12>(b, pos);
      file.encryption = enc;
    } else if (type == 2 && ReadVint(b, pos).value() == 0) {
      file.blake2sp = Take<32>(b, pos);
    }
    pos = record_end;
  }
}

}  // namespace

// Seven bits come from each byte, lowest group first, and a set high bit means another byte
// follows. For example, 0x85 0x01 gives 5 | 1<<7 = 133. The loop gives up after ten bytes (when
// shift reaches 70) or at the end of the data, returning nullopt.
std::optional<uint64_t> ReadVint(const std::vector<uint8_t>& bytes, size_t& pos) {
  uint64_t value = 0;
  for (int shift = 0; shift < 70 && pos < bytes.size(); shift += 7) {
    const uint8_t byte = bytes[pos++];
    value |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

std::vector<Rar5File> ReadRar5Files(const std::vector<uint8_t>& b) {
  std::vector<Rar5File> files;
  size_t pos = kRar5SignatureSize;
  // The loop continues while there is room for more than the 4-byte CRC that starts each header.
  while (pos + 4 < b.size()) {
    pos += 4;  // header CRC
    const uint64_t header_size = ReadVint(b, pos).value();
    // The header size counts from the byte after the size vint, so header_end is measured from the
    // current pos.
    const size_t header_end = pos + header_size;
    const uint64_t type = ReadVint(b, pos).value();
    const uint64_t flags = ReadVint(b, pos).value();
    // Header flag 0x01 means an extra-area size follows; flag 0x02 means a data size follows.
    // Either field reads as 0 when its flag is absent.
    const uint64_t extra_size = (flags & 0x01) ? ReadVint(b, pos).value() : 0;
    const uint64_t data_size = (flags & 0x02) ? ReadVint(b, pos).value() : 0;
    if (type == 2) {
      Rar5File file;
      const uint64_t file_flags = ReadVint(b, pos).value();
      ReadVint(b, pos);  // unpacked size
      ReadVint(b, pos);  // attributes
      // File flag 0x02 means a 4-byte field is present, which is skipped; file flag 0x04 means a
      // 4-byte CRC-32 is stored.
      if (file_flags & 0x02) pos += 4;
      if (file_flags & 0x04) {
        file.crc32 = Le32(b, pos);
        pos += 4;
      }
      ReadVint(b, pos);  // compression
      ReadVint(b, pos);  // host OS
      const uint64_t name_size = ReadVint(b, pos).value();
      file.name.assign(b.begin() + static_cast<std::ptrdiff_t>(pos),
                       b.begin() + static_cast<std::ptrdiff_t>(pos + name_size));
      // The extra area takes up the last extra_size bytes of the header.
      ReadExtraArea(b, header_end - extra_size, header_end, file);
      file.data_offset = header_end;
      file.data_size = data_size;
      files.push_back(file);
    }
    // A type 5 header ends the walk, so nothing after it is read.
    if (type == 5) break;
    pos = header_end + data_size;
  }
  return files;
}

}  // namespace orvelle::crypto::testing

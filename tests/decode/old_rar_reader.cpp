/*
 * Parses an archive held in memory by walking its blocks from just after the signature, collecting
 * each file block's fields, name, packed bytes and any comment record into an OldArchive. Every
 * block is read as a type byte at +2, flags at +3 and a header size at +5, and when flag 0x8000 is
 * set a data size at +7, so the walk can step over packed data it does not inspect. ReadComment
 * pulls a comment record out of either the main header or a file header. MemorySource then serves
 * an entry's packed bytes to a RawDecoder, and DecodeEntry calls Read until it returns zero bytes.
 * The corpus helpers read files from the rar folder under ORVELLE_CORPUS_DIR.
 */
#include "old_rar_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orvelle::engine::decode_test {
namespace {

constexpr uint8_t kSignature[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

// Little-endian value of `bytes` bytes at `at`, built from the highest byte down, so {0x34, 0x12}
// gives 0x1234; there is no bounds check, so callers must keep at + bytes within b.
uint64_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

// A comment record (a 0x75 block) at `at`, no further than `end`.
std::optional<OldComment> ReadComment(const std::vector<uint8_t>& b, size_t at, size_t end) {
  // The record has a 13-byte fixed part: type 0x75 at +2, total size at +5, unpacked size at +7,
  // version at +9, method at +10 and CRC at +11, followed by packed bytes up to the total size.
  if (at + 13 > end || b[at + 2] != 0x75) return std::nullopt;
  const size_t size = Le(b, at + 5, 2);
  // A size under 13 would end inside the fixed part, and one past `end` would spill out of the
  // enclosing header; for example, size 29 at offset 100 gives 16 packed bytes, from 113 to 128.
  if (size < 13 || at + size > end) return std::nullopt;
  OldComment c;
  c.unpacked_size = static_cast<uint16_t>(Le(b, at + 7, 2));
  c.version = b[at + 9];
  c.method = b[at + 10];
  c.crc16 = static_cast<uint16_t>(Le(b, at + 11, 2));
  c.offset = at + 13;
  c.packed.assign(b.begin() + static_cast<ptrdiff_t>(at + 13), b.begin() + static_cast<ptrdiff_t>(at + size));
  return c;
}

}  // namespace

std::optional<OldArchive> ReadOldArchive(const std::vector<uint8_t>& b) {
  if (b.size() < 7 || !std::equal(std::begin(kSignature), std::end(kSignature), b.begin())) return std::nullopt;
  OldArchive archive;
  size_t pos = 7;
  // Each block needs 7 bytes for its common fields; a tail shorter than that is ignored, and
  // everything read so far is returned.
  while (pos + 7 <= b.size()) {
    const uint8_t type = b[pos + 2];
    const uint16_t flags = static_cast<uint16_t>(Le(b, pos + 3, 2));
    const size_t header_size = Le(b, pos + 5, 2);
    // A header size of at least 7 also makes pos grow on every pass, so the walk always ends.
    if (header_size < 7 || pos + header_size > b.size()) return std::nullopt;
    const size_t header_end = pos + header_size;
    // Without flag 0x8000 the data size stays 0, and the next block starts right after this
    // header.
    uint64_t data_size = (flags & 0x8000) != 0 && pos + 11 <= b.size() ? Le(b, pos + 7, 4) : 0;
    if (type == 0x73) {
      archive.main_flags = flags;
      if ((flags & 0x02) != 0) {
        // The main comment starts 13 bytes into the block and is bounded by the header's end; a
        // flagged comment that cannot be read fails the whole read.
        archive.comment = ReadComment(b, pos + 13, header_end);
        if (!archive.comment) return std::nullopt;
      }
    } else if (type == 0x74) {
      // 32 bytes cover the fixed file-header fields read below, the last of which ends at +31.
      if (header_size < 32) return std::nullopt;
      OldEntry e;
      e.flags = flags;
      e.unpacked_size = Le(b, pos + 11, 4);
      e.crc = static_cast<uint32_t>(Le(b, pos + 16, 4));
      e.version = b[pos + 24];
      e.method = b[pos + 25];
      const size_t name_size = Le(b, pos + 26, 2);
      size_t at = pos + 32;
      // Flag 0x100 adds the high 32 bits of both sizes after the fixed part and moves the name 8
      // bytes on; a high word of 1 over a low word of 0x10 gives 0x100000010.
      if ((flags & 0x100) != 0) {
        data_size |= Le(b, at, 4) << 32;
        e.unpacked_size |= Le(b, at + 4, 4) << 32;
        at += 8;
      }
      if (at + name_size > header_end) return std::nullopt;
      e.name.assign(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + name_size));
      at += name_size;
      if ((flags & 0x08) != 0) {
        e.comment = ReadComment(b, at, header_end);
        if (!e.comment) return std::nullopt;
      }
      // The packed bytes must lie wholly inside the buffer; offset records where they start within
      // b.
      if (header_end + data_size > b.size()) return std::nullopt;
      e.offset = header_end;
      e.packed.assign(b.begin() + static_cast<ptrdiff_t>(header_end),
                      b.begin() + static_cast<ptrdiff_t>(header_end + data_size));
      archive.entries.push_back(std::move(e));
    } else if (type == 0x7B) {
      break;
    }
    pos = header_end + data_size;
  }
  return archive;
}

bool CorpusPresent() { return std::filesystem::is_directory(std::filesystem::path(ORVELLE_CORPUS_DIR) / "rar"); }

// A missing file opens a failed stream that yields no characters, so the result is empty.
std::vector<uint8_t> ReadCorpusFile(const std::string& name) {
  std::ifstream in(std::filesystem::path(ORVELLE_CORPUS_DIR) / "rar" / name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Result<size_t> MemorySource::ReadAt(uint64_t offset, void* buffer, size_t n) {
  // An offset at or past the end reads 0 bytes, which callers treat as end of input; otherwise it
  // copies min(n, remaining), so size 10, offset 8 and n 5 give 2.
  if (offset >= bytes_.size()) return size_t{0};
  const size_t count = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - offset));
  std::memcpy(buffer, bytes_.data() + offset, count);
  return count;
}

Result<std::vector<uint8_t>> DecodeEntry(RawDecoder& decoder, std::vector<uint8_t> packed,
                                         std::optional<uint64_t> unpacked_size, bool solid, size_t block) {
  // The packed bytes move into a MemorySource that the decoder shares ownership of for the whole
  // entry.
  ORVELLE_RETURN_IF_ERROR(decoder.BeginEntry(std::make_shared<MemorySource>(std::move(packed)), unpacked_size, solid));
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(block);
  // A bound on the reads, so that a decoder that never ends cannot hang a test.
  for (int reads = 0; reads < 1'000'000; ++reads) {
    Result<size_t> got = decoder.Read(buffer.data(), buffer.size());
    if (!got.ok()) return got.status();
    // A read of zero bytes marks the end of the entry, and the bytes gathered so far are the
    // result.
    if (*got == 0) return out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(*got));
  }
  // Running out of reads returns ERAR_UNKNOWN, which is distinct from any status the decoder
  // itself returns.
  return Status(ERAR_UNKNOWN);
}

// Standard zlib CRC-32 seeded with 0, so it can be compared directly with an entry's stored crc.
uint32_t Crc32Of(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace orvelle::engine::decode_test

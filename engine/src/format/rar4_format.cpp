#include "format/rar4_format.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "byte_cursor.h"
#include "check/crc32.h"
#include "format/dos_time.h"
#include "format/text_convert.h"
#include "unrar_api.h"

namespace orvelle::engine {
namespace {

constexpr uint8_t kMainBlock = 0x73;
constexpr uint8_t kFileBlock = 0x74;
constexpr uint8_t kServiceBlock = 0x7A;
constexpr uint8_t kEndBlock = 0x7B;
constexpr uint16_t kLongBlock = 0x8000;
constexpr size_t kBaseHeaderSize = 7;

struct RawHeader {
  uint16_t stored_crc = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t size = 0;
  uint32_t add_size = 0;
  std::vector<uint8_t> bytes;  // the whole header, size bytes
};

// Reads one block header and checks its CRC (the low 16 bits of CRC-32 from the type byte on).
Result<RawHeader> ReadRawHeader(HeaderByteReader& reader, int64_t offset) {
  if (offset >= reader.FileSize()) return Status(ERAR_END_ARCHIVE);
  uint8_t base[kBaseHeaderSize];
  if (offset + static_cast<int64_t>(kBaseHeaderSize) > reader.FileSize()) return Status(ERAR_BAD_DATA);
  ORVELLE_RETURN_IF_ERROR(reader.Read(offset, base, sizeof base));
  RawHeader raw;
  ByteCursor cursor(base, sizeof base);
  raw.stored_crc = cursor.U16();
  raw.type = cursor.U8();
  raw.flags = cursor.U16();
  raw.size = cursor.U16();
  if (raw.size < kBaseHeaderSize) return Status(ERAR_BAD_DATA);
  raw.bytes.resize(raw.size);
  ORVELLE_RETURN_IF_ERROR(reader.Read(offset, raw.bytes.data(), raw.size));
  const bool carries_data = raw.type == kFileBlock || raw.type == kServiceBlock || (raw.flags & kLongBlock);
  if (carries_data) {
    if (raw.size < kBaseHeaderSize + 4) return Status(ERAR_BAD_DATA);
    ByteCursor add(raw.bytes.data() + kBaseHeaderSize, 4);
    raw.add_size = add.U32();
  }
  return raw;
}

// Whether the header check matches over the first `covered` bytes of the header.
bool CrcMatches(const RawHeader& raw, size_t covered) {
  return covered >= 2 && covered <= raw.bytes.size() &&
         (Crc32(raw.bytes.data() + 2, covered - 2) & 0xFFFF) == raw.stored_crc;
}

// The old comment record (RAR 1.5-2.x): a block header of type 0x75 followed by the unpacked size,
// version, method and a 16-bit CRC, then the text.
bool ReadEmbeddedComment(ByteCursor& cursor, uint32_t* unpacked, uint8_t* version, uint8_t* method,
                         uint16_t* crc16, std::string* data) {
  const size_t start = cursor.position();
  cursor.U16();
  const uint8_t type = cursor.U8();
  cursor.U16();
  const uint16_t size = cursor.U16();
  *unpacked = cursor.U16();
  *version = cursor.U8();
  *method = cursor.U8();
  *crc16 = cursor.U16();
  if (!cursor.ok() || type != 0x75 || size < 13) return false;
  const size_t consumed = cursor.position() - start;
  *data = cursor.Bytes(size - consumed);
  return cursor.ok();
}

// Extended time: four 4-bit groups (mtime, ctime, atime, archive time) each with its precision bytes.
void ReadExtendedTime(ByteCursor& cursor, uint32_t dos_mtime, ArchiveEntry* entry) {
  const size_t start = cursor.position();
  const auto* begin = reinterpret_cast<const char*>(cursor.current());
  const uint16_t flags = cursor.U16();
  uint64_t* const targets[] = {&entry->mtime_filetime, &entry->ctime_filetime, &entry->atime_filetime, nullptr};
  for (int i = 0; i < 4 && cursor.ok(); ++i) {
    const unsigned mode = (flags >> ((3 - i) * 4)) & 0xF;
    if ((mode & 8) == 0) continue;
    uint32_t dos = dos_mtime;
    if (i != 0) dos = cursor.U32();
    const unsigned count = mode & 3;
    uint32_t fraction = 0;
    for (unsigned k = 0; k < count; ++k) fraction |= static_cast<uint32_t>(cursor.U8()) << ((k + 3 - count) * 8);
    if (!cursor.ok()) break;
    int64_t seconds = LocalDosTimeToUnix(dos);
    if (mode & 4) ++seconds;
    if (targets[i] != nullptr && dos != 0) *targets[i] = UnixToFiletime(seconds, fraction % 10000000);
  }
  const size_t end = cursor.ok() ? cursor.position() : start;
  entry->raw_ext_time.assign(begin, end - start);
}

Codec CodecForVersion(uint32_t version) {
  if (version < 20) return Codec::Rar15;
  if (version < 29) return Codec::Rar20;
  return Codec::Rar29;
}

Result<ArchiveEntry> ParseFileHeader(const RawHeader& raw) {
  ArchiveEntry parsed;
  ArchiveEntry* const entry = &parsed;
  ByteCursor cursor(raw.bytes.data() + kBaseHeaderSize, raw.size - kBaseHeaderSize);
  uint64_t packed = cursor.U32();
  uint64_t unpacked = cursor.U32();
  entry->stored_host_os = cursor.U8();
  const uint32_t crc = cursor.U32();
  entry->dos_time = cursor.U32();
  entry->unpack_version = cursor.U8();
  const uint8_t method = cursor.U8();
  const uint16_t name_size = cursor.U16();
  entry->attributes = cursor.U32();
  if (raw.flags & 0x100) {
    packed |= static_cast<uint64_t>(cursor.U32()) << 32;
    unpacked |= static_cast<uint64_t>(cursor.U32()) << 32;
  }
  entry->raw_name = cursor.Bytes(name_size);
  if (!cursor.ok()) return Status(ERAR_BAD_DATA);
  // RAR 1.5-2.x leave an embedded file comment out of the header check.
  const size_t checked = (raw.flags & 0x08) ? kBaseHeaderSize + cursor.position() : raw.size;
  if (!CrcMatches(raw, checked)) return Status(ERAR_BAD_DATA);

  entry->stored_flags = raw.flags;
  entry->packed_size = packed;
  entry->unpacked_size = unpacked;
  entry->unknown_size = (raw.flags & 0x100) ? unpacked == UINT64_MAX : (unpacked & 0xFFFFFFFFu) == 0xFFFFFFFFu;
  entry->host_os = entry->stored_host_os;
  entry->crc32 = crc;
  entry->hash_kind = HashKind::Crc32;
  entry->method = method >= 0x30 && method <= 0x35 ? method - 0x30u : method;
  entry->unknown_compression = method < 0x30 || method > 0x35;
  entry->codec = CodecForVersion(entry->unpack_version);
  entry->split_before = raw.flags & 0x01;
  entry->split_after = raw.flags & 0x02;
  entry->encrypted = raw.flags & 0x04;
  entry->solid = raw.flags & 0x10;
  const uint32_t dict = (raw.flags >> 5) & 7;
  entry->directory = dict == 7 || (entry->unpack_version < 20 && (entry->attributes & 0x10));
  entry->dictionary_code = entry->directory ? 7 : dict;
  entry->dictionary_bytes = entry->directory ? 0 : (64u * 1024u) << dict;

  std::string name = (raw.flags & 0x200) ? DecodeRar4UnicodeName(entry->raw_name) : EightBitNameToUtf8(entry->raw_name);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  entry->name = std::move(name);
  entry->is_unix_symlink = entry->stored_host_os == 3 && (entry->attributes & 0xF000) == 0xA000;
  if (entry->is_unix_symlink) entry->redirect_type = RAR_REDIR_UNIXSYMLINK;

  if (raw.flags & 0x08) {
    std::string data;
    uint32_t size = 0;
    uint8_t version = 0;
    uint8_t comment_method = 0;
    ByteCursor comment_cursor(cursor.current(), cursor.remaining());
    uint16_t crc16 = 0;
    if (ReadEmbeddedComment(comment_cursor, &size, &version, &comment_method, &crc16, &data)) {
      entry->file_comment_crc16 = crc16;
      entry->file_comment = std::move(data);
      entry->file_comment_size = size;
      entry->file_comment_version = version;
      entry->file_comment_method = comment_method;
      cursor.Skip(comment_cursor.position());
    }
  }
  if (raw.flags & 0x400) {
    const std::string salt = cursor.Bytes(8);
    if (cursor.ok()) {
      std::copy(salt.begin(), salt.end(), entry->encryption.rar3_salt.begin());
      entry->encryption.has_salt = true;
    }
  }
  if (entry->encrypted) {
    // Archivers before 2.0 and 2.x used ciphers of their own; AES came with version 29.
    using Scheme = EntryEncryption::Scheme;
    entry->encryption.scheme = entry->unpack_version < 20   ? Scheme::Rar15
                               : entry->unpack_version < 29 ? Scheme::Rar20
                                                            : Scheme::Rar3;
  }
  if ((raw.flags & 0x1000) && cursor.ok()) ReadExtendedTime(cursor, entry->dos_time, entry);
  if (entry->mtime_filetime == 0 && entry->dos_time != 0) {
    entry->mtime_filetime = UnixToFiletime(LocalDosTimeToUnix(entry->dos_time));
  }
  return parsed;
}

}  // namespace

Result<MainHeader> ReadRar4MainHeader(HeaderByteReader& reader, int64_t offset) {
  Result<RawHeader> read = ReadRawHeader(reader, offset);
  if (!read.ok()) return read.status() == ERAR_END_ARCHIVE ? Status(ERAR_BAD_ARCHIVE) : read.status();
  const RawHeader& raw = *read;
  if (raw.type != kMainBlock) return Status(ERAR_BAD_ARCHIVE);
  // RAR 1.5-2.x leave an embedded archive comment out of the header check.
  constexpr size_t kMainFixedSize = 13;
  if (!CrcMatches(raw, raw.size) && !((raw.flags & 0x02) && CrcMatches(raw, kMainFixedSize))) {
    return Status(ERAR_BAD_DATA);
  }
  MainHeader main;
  ArchiveInfo* const info = &main.info;
  info->format = ArchiveFormat::Rar4;
  info->flags = raw.flags & 0x1FF;
  info->first_volume_known = raw.flags & 0x100;
  info->encrypted_headers = raw.flags & 0x80;
  ByteCursor cursor(raw.bytes.data() + kBaseHeaderSize, raw.size - kBaseHeaderSize);
  cursor.U16();
  cursor.U32();
  if (raw.flags & 0x200) cursor.U8();
  if ((raw.flags & 0x02) && cursor.remaining() >= 13) {
    info->has_embedded_comment =
        ReadEmbeddedComment(cursor, &info->embedded_comment_size, &info->embedded_comment_version,
                            &info->embedded_comment_method, &info->embedded_comment_crc16,
                            &info->embedded_comment_data);
  }
  main.next_offset = offset + raw.size + raw.add_size;
  return main;
}

Result<Block> ReadRar4Block(HeaderByteReader& reader, int64_t offset) {
  Result<RawHeader> read = ReadRawHeader(reader, offset);
  if (!read.ok()) return read.status();
  const RawHeader& raw = *read;
  Block block;
  block.offset = offset;
  block.header_size = raw.size;
  block.next_offset = offset + raw.size + static_cast<int64_t>(raw.add_size);
  switch (raw.type) {
    case kFileBlock:
    case kServiceBlock: {
      Result<ArchiveEntry> entry = ParseFileHeader(raw);
      if (!entry.ok()) return entry.status();
      block.kind = raw.type == kFileBlock ? Block::Kind::File : Block::Kind::Service;
      block.entry = std::move(*entry);
      block.entry.is_service = raw.type == kServiceBlock;
      block.entry.header_offset = offset;
      block.entry.data_offset = offset + raw.size;
      // The packed size of the large-size form goes beyond the 32-bit add size. Checked before it is
      // added: a size near 2^63 would overflow the offset.
      if (block.entry.packed_size > static_cast<uint64_t>(INT64_MAX / 2)) return Status(ERAR_BAD_DATA);
      block.next_offset = block.entry.data_offset + static_cast<int64_t>(block.entry.packed_size);
      break;
    }
    case kEndBlock:
      if (!CrcMatches(raw, raw.size)) return Status(ERAR_BAD_DATA);
      block.kind = Block::Kind::End;
      block.more_volumes = raw.flags & 0x01;
      break;
    default:
      // Old subblocks check their data too, and nothing here is read from them: they are only skipped.
      block.kind = Block::Kind::Other;
      break;
  }
  return block;
}

}  // namespace orvelle::engine

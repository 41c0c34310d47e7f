/*
 * Turns RAR5 headers read through a HeaderByteReader into the engine's MainHeader and Block
 * descriptions. ReadRawHeader checks each header's CRC and splits off the fields every header
 * shares. ReadRar5MainHeader and ReadRar5Block then dispatch on the header type. File and service
 * headers go through ParseFileHeader, which walks the extra area with ForEachExtraRecord to
 * collect encryption, hash, time, version and redirection records. No state is kept between calls:
 * each call reads one header at the offset it is given and reports where the next one starts.
 */
#include "format/rar5_format.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "byte_cursor.h"
#include "check/crc32.h"
#include "format/dos_time.h"
#include "unrar_api.h"

namespace orvelle::engine {
namespace {

// Values of the header type field; any other value reaches ReadRar5Block's default case as
// Block::Kind::Other.
enum BlockType : uint64_t { kMain = 1, kFile = 2, kService = 3, kEncryption = 4, kEnd = 5 };

// One header after its CRC check, with the fields every type shares already decoded; the
// type-specific fields start at fields_start and the extra area fills the last extra_size bytes of
// bytes.
struct RawHeader {
  uint64_t type = 0;
  uint64_t flags = 0;
  uint64_t extra_size = 0;
  uint64_t data_size = 0;
  std::vector<uint8_t> bytes;  // from the type field to the end of the header
  size_t fields_start = 0;     // offset in bytes of the type-specific fields
  int64_t header_end = 0;      // file offset of the first data byte
};

// Reads the 4-byte CRC and the size vint from a prefix of at most 14 bytes, shorter near the end
// of the volume, then reads and checks the size field plus header_size bytes, which the CRC
// covers. For example a one-byte size field holding 7 gives 8 checked bytes and puts header_end at
// offset + 12.
Result<RawHeader> ReadRawHeader(HeaderByteReader& reader, int64_t offset) {
  if (offset >= reader.FileSize()) return Status(ERAR_END_ARCHIVE);
  uint8_t prefix[4 + 10] = {};
  const int64_t available = reader.FileSize() - offset;
  const size_t prefix_size = available < static_cast<int64_t>(sizeof prefix) ? static_cast<size_t>(available) : sizeof prefix;
  // Four CRC bytes and at least one size byte are needed before anything can be decoded.
  if (prefix_size < 5) return Status(ERAR_BAD_DATA);
  ORVELLE_RETURN_IF_ERROR(reader.Read(offset, prefix, prefix_size));
  ByteCursor cursor(prefix, prefix_size);
  const uint32_t crc = cursor.U32();
  const uint64_t header_size = cursor.Vint();
  if (!cursor.ok() || header_size == 0 || header_size > kRar5MaxHeaderSize) return Status(ERAR_BAD_DATA);
  const size_t size_field = cursor.position() - 4;
  std::vector<uint8_t> checked(size_field + header_size);
  ORVELLE_RETURN_IF_ERROR(reader.Read(offset + 4, checked.data(), checked.size()));
  if (Crc32(checked.data(), checked.size()) != crc) return Status(ERAR_BAD_DATA);
  RawHeader raw;
  // bytes drops the size field, so it starts at the type vint.
  raw.bytes.assign(checked.begin() + static_cast<std::ptrdiff_t>(size_field), checked.end());
  raw.header_end = offset + 4 + static_cast<int64_t>(checked.size());
  ByteCursor fields(raw.bytes.data(), raw.bytes.size());
  raw.type = fields.Vint();
  raw.flags = fields.Vint();
  // Header flag 0x01 announces the extra area size and 0x02 the data size; when a flag is absent,
  // that size is zero.
  raw.extra_size = (raw.flags & 0x01) ? fields.Vint() : 0;
  raw.data_size = (raw.flags & 0x02) ? fields.Vint() : 0;
  if (!fields.ok() || raw.extra_size > fields.remaining()) return Status(ERAR_BAD_DATA);
  // The cap keeps header_end + data_size, the next block's offset, in range for any header_end up
  // to INT64_MAX / 2.
  if (raw.data_size > static_cast<uint64_t>(INT64_MAX / 2)) return Status(ERAR_BAD_DATA);
  raw.fields_start = fields.position();
  return raw;
}

// Walks the extra area: records of (size, type, data).
template <typename Visit>
bool ForEachExtraRecord(const RawHeader& raw, Visit visit) {
  // The extra area is the tail of bytes; extra_size was checked against the remaining bytes in
  // ReadRawHeader, so start cannot underflow.
  const size_t start = raw.bytes.size() - static_cast<size_t>(raw.extra_size);
  ByteCursor area(raw.bytes.data() + start, static_cast<size_t>(raw.extra_size));
  while (area.ok() && area.remaining() > 0) {
    const uint64_t size = area.Vint();
    // A zero size or one running past the area fails the whole walk, which ParseFileHeader's first
    // walk turns into ERAR_BAD_DATA; a visitor's own read failures do not fail it.
    if (!area.ok() || size == 0 || size > area.remaining()) return false;
    // The visitor sees only this record, starting at its type, so it cannot read into the next
    // one.
    ByteCursor record(area.current(), static_cast<size_t>(size));
    const uint64_t type = record.Vint();
    visit(type, record);
    // Advances by the declared size, however much the visitor consumed.
    area.Skip(size);
  }
  return area.ok();
}

// Flag 0x01 selects 32-bit Unix seconds over 64-bit FILETIME values; bits 0x02, 0x04 and 0x08 mark
// modification, creation and access times. With 0x10 in Unix format, one nanosecond field per
// present time follows all the times in the same order, so the seconds are read in one loop and
// completed in a second.
void ReadTimeRecord(ByteCursor& record, ArchiveEntry* entry) {
  const uint64_t flags = record.Vint();
  const bool unix_format = flags & 0x01;
  uint64_t* const targets[] = {&entry->mtime_filetime, &entry->ctime_filetime, &entry->atime_filetime};
  uint64_t seconds[3] = {};
  bool present[3] = {};
  for (int i = 0; i < 3; ++i) {
    present[i] = flags & (0x02u << i);
    if (!present[i]) continue;
    seconds[i] = unix_format ? record.U32() : record.U64();
  }
  for (int i = 0; i < 3; ++i) {
    if (!present[i]) continue;
    uint64_t value = unix_format ? UnixToFiletime(static_cast<int64_t>(seconds[i])) : seconds[i];
    if (unix_format && (flags & 0x10)) {
      const uint32_t nanoseconds = record.U32();
      // Nanoseconds become FILETIME's 100 ns units: 1,234,567 ns adds 12,345. A value of one
      // second or more is ignored.
      if (nanoseconds < 1000000000u) value += nanoseconds / 100;
    }
    // Once the record runs short, this time and every later one keep their previous value.
    if (record.ok()) *targets[i] = value;
  }
}

// The encryption record of a file: version (0 = AES-256), flags (0x01 check value, 0x02 MAC
// checksums), KDF count as log2, salt, IV and the optional check value. Anything else, or a record
// cut short, leaves the scheme unknown so that the data is refused rather than misread.
void ReadFileEncryptionRecord(ByteCursor& record, EntryEncryption* encryption) {
  encryption->scheme = EntryEncryption::Scheme::Unknown;
  const uint64_t version = record.Vint();
  const uint64_t flags = record.Vint();
  const uint8_t kdf_log2 = record.U8();
  const std::string salt = record.Bytes(16);
  const std::string iv = record.Bytes(16);
  const std::string check = (flags & 0x01) ? record.Bytes(12) : std::string();
  // All fields are read before this single ok check, so a short record or a nonzero version
  // returns with the Unknown scheme set above.
  if (!record.ok() || version != 0) return;
  std::copy(salt.begin(), salt.end(), encryption->rar5_salt.begin());
  std::copy(iv.begin(), iv.end(), encryption->rar5_iv.begin());
  std::copy(check.begin(), check.end(), encryption->rar5_check_value.begin());
  encryption->rar5_kdf_log2 = kdf_log2;
  encryption->rar5_has_check_value = flags & 0x01;
  encryption->rar5_mac_checksums = flags & 0x02;
  encryption->scheme = EntryEncryption::Scheme::Rar5;
}

// Decodes the file fields between fields_start and the extra area, then the extra records, into an
// ArchiveEntry; service headers share this layout. File flag 0x01 marks a directory, 0x02 a 32-bit
// Unix mtime, 0x04 a CRC32 and 0x08 an unknown unpacked size.
Result<ArchiveEntry> ParseFileHeader(const RawHeader& raw) {
  ArchiveEntry parsed;
  ArchiveEntry* const entry = &parsed;
  const size_t fields_size = raw.bytes.size() - raw.fields_start - static_cast<size_t>(raw.extra_size);
  ByteCursor cursor(raw.bytes.data() + raw.fields_start, fields_size);
  const uint64_t file_flags = cursor.Vint();
  entry->unpacked_size = cursor.Vint();
  entry->attributes = static_cast<uint32_t>(cursor.Vint());
  uint32_t mtime = 0;
  if (file_flags & 0x02) mtime = cursor.U32();
  if (file_flags & 0x04) {
    entry->crc32 = cursor.U32();
    entry->hash_kind = HashKind::Crc32;
  }
  const uint64_t compression = cursor.Vint();
  const uint64_t host = cursor.Vint();
  const uint64_t name_size = cursor.Vint();
  // The name must fit in the remaining fields; a field cut short before it also fails here.
  if (!cursor.ok() || name_size > cursor.remaining()) return Status(ERAR_BAD_DATA);
  entry->name = cursor.Bytes(name_size);
  const size_t nul = entry->name.find('\0');
  // Only the part before the first zero byte is kept as the name.
  if (nul != std::string::npos) entry->name.resize(nul);

  entry->rar5_file_flags = file_flags;
  entry->rar5_compression = compression;
  entry->directory = file_flags & 0x01;
  entry->unknown_size = file_flags & 0x08;
  entry->packed_size = raw.data_size;
  entry->split_before = raw.flags & 0x08;
  entry->split_after = raw.flags & 0x10;
  entry->stored_host_os = static_cast<uint32_t>(host);
  entry->host_os = host == 1 ? 3 : 2;
  // Compression info packs the algorithm in bits 0-5, solid in bit 6, the method in bits 7-9 and
  // the dictionary shift in bits 10-14.
  const uint32_t algorithm = compression & 0x3F;
  // Algorithms above 1 still get Rar70 as codec; unknown_compression is what marks them.
  entry->codec = algorithm == 0 ? Codec::Rar50 : Codec::Rar70;
  entry->unknown_compression = algorithm > 1;  // 0 is the 5.0 algorithm, 1 the 7.0 one
  entry->unpack_version = algorithm == 0 ? 50 : 70;
  entry->solid = compression & 0x40;
  entry->method = static_cast<uint32_t>((compression >> 7) & 7);
  const uint32_t dict_shift = static_cast<uint32_t>((compression >> 10) & 0x1F);
  // The dictionary is 128 KiB shifted left, so a shift of 3 gives 1 MiB and dictionary_code 4.
  // Codes stop at 6 for a shift of 5 or more, and directories get 0 bytes and code 7.
  entry->dictionary_bytes = entry->directory ? 0 : (uint64_t{128} * 1024) << dict_shift;
  entry->dictionary_code = entry->directory ? 7 : (dict_shift + 1 > 6 ? 6 : dict_shift + 1);
  if (file_flags & 0x02) {
    // Set before the extra records are read, so a time record overrides it.
    entry->mtime_filetime = UnixToFiletime(mtime);
  }

  std::string version_suffix;
  // Only a broken record framing rejects the header here; a malformed record body is skipped and
  // leaves its fields as they were.
  const bool records_ok = ForEachExtraRecord(raw, [&](uint64_t type, ByteCursor& record) {
    switch (type) {
      case 1:  // encryption
        entry->encrypted = true;
        ReadFileEncryptionRecord(record, &entry->encryption);
        break;
      case 2:  // hash
        // Hash type 0 is a 32-byte BLAKE2sp digest, which replaces a CRC32 as hash_kind.
        if (record.Vint() == 0) {
          const std::string digest = record.Bytes(32);
          if (record.ok()) {
            std::copy(digest.begin(), digest.end(), entry->blake2.begin());
            entry->hash_kind = HashKind::Blake2sp;
          }
        }
        break;
      case 3:
        ReadTimeRecord(record, entry);
        break;
      case 4: {  // file version: listed as "name;n" like the archiver does
        record.Vint();
        const uint64_t version = record.Vint();
        // Version 0 adds nothing, and version 3 makes the name end in ";3". With several version
        // records, the last one sets the suffix.
        if (record.ok() && version != 0) version_suffix = ";" + std::to_string(version);
        break;
      }
      case 5: {  // redirection
        const uint64_t kind = record.Vint();
        const uint64_t flags = record.Vint();
        const uint64_t length = record.Vint();
        if (!record.ok() || length > record.remaining()) break;
        // Redirection kinds outside 1-5 are stored as 0.
        entry->redirect_type = kind >= 1 && kind <= 5 ? static_cast<uint32_t>(kind) : 0;
        entry->redirect_to_directory = flags & 0x01;
        entry->redirect_target = record.Bytes(length);
        break;
      }
      default:
        break;
    }
  });
  if (!records_ok) return Status(ERAR_BAD_DATA);
  // Appended only after the walk, so a rejected header never gets a changed name.
  entry->name += version_suffix;
  // The extra records that a decoder may need again (hash, times); encryption is never passed on.
  ForEachExtraRecord(raw, [&](uint64_t type, ByteCursor& record) {
    // A MAC-converted hash means nothing to a decoder that would check it against the plain data.
    if (type != 2 && type != 3) return;
    if (type == 2 && entry->encryption.rar5_mac_checksums) return;
    // The cursor has consumed only the type vint, so position plus remaining is the whole record,
    // and current() minus position is its start. The record is copied with its size put in front.
    const size_t body = record.remaining() + record.position();
    std::string copy;
    PutVint(&copy, body);
    copy.append(reinterpret_cast<const char*>(record.current()) - record.position(), body);
    entry->raw_rar5_extra += copy;
  });
  // dos_time follows whichever mtime came last, from the base field or a time record.
  if (entry->mtime_filetime != 0) entry->dos_time = UnixToLocalDosTime(FiletimeToUnix(entry->mtime_filetime));
  return parsed;
}

// The archive flags (ROADF_*) a main header reports: ERAR_BAD_DATA when its fields are cut short.
Result<uint32_t> MainHeaderFlags(const RawHeader& raw) {
  ByteCursor cursor(raw.bytes.data() + raw.fields_start, raw.bytes.size() - raw.fields_start);
  // Main header flags: 0x01 volume, 0x02 a volume number follows, 0x04 solid, 0x08 recovery
  // record, 0x10 locked.
  const uint64_t flags = cursor.Vint();
  const uint64_t volume_number = (flags & 0x02) ? cursor.Vint() : 0;
  if (!cursor.ok()) return Status(ERAR_BAD_DATA);
  uint32_t reported = ROADF_NEWNUMBERING;
  if (flags & 0x01) reported |= ROADF_VOLUME;
  // A volume without a number field counts as the first, as does number 0.
  if ((flags & 0x01) && volume_number == 0) reported |= ROADF_FIRSTVOLUME;
  if (flags & 0x04) reported |= ROADF_SOLID;
  if (flags & 0x08) reported |= ROADF_RECOVERY;
  if (flags & 0x10) reported |= ROADF_LOCK;
  return reported;
}

}  // namespace

Result<MainHeader> ReadRar5MainHeader(HeaderByteReader& reader, int64_t offset) {
  Result<RawHeader> read = ReadRawHeader(reader, offset);
  // An end of volume right after the signature means the file holds no archive, hence
  // ERAR_BAD_ARCHIVE.
  if (!read.ok()) return read.status() == ERAR_END_ARCHIVE ? Status(ERAR_BAD_ARCHIVE) : read.status();
  const RawHeader& raw = *read;
  MainHeader main;
  ArchiveInfo* const info = &main.info;
  info->format = ArchiveFormat::Rar5;
  info->first_volume_known = true;
  // An archive encryption header takes the main header's place. Its fields are version, flags
  // (0x01 check value), KDF count as log2, a 16-byte salt and an optional 12-byte check value.
  if (raw.type == kEncryption) {
    ByteCursor cursor(raw.bytes.data() + raw.fields_start, raw.bytes.size() - raw.fields_start);
    const uint64_t version = cursor.Vint();
    const uint64_t flags = cursor.Vint();
    info->header_kdf_log2 = cursor.U8();
    const std::string salt = cursor.Bytes(16);
    const std::string check = (flags & 0x01) ? cursor.Bytes(12) : std::string();
    if (!cursor.ok()) return Status(ERAR_BAD_DATA);
    // Fields are read before the version is judged, so a truncated header gives ERAR_BAD_DATA even
    // when its version is unknown.
    if (version != 0) return Status(ERAR_UNKNOWN_FORMAT);
    std::copy(salt.begin(), salt.end(), info->header_salt.begin());
    std::copy(check.begin(), check.end(), info->header_check_value.begin());
    info->header_has_check_value = flags & 0x01;
    info->encrypted_headers = true;
    // This replaces the flags rather than adding to them; the archive flags come from the
    // encrypted main header, read later as a Block.
    info->flags = ROADF_ENCHEADERS;
    // data_size is not added: the encrypted blocks follow this header directly.
    main.next_offset = raw.header_end;
    return main;
  }
  if (raw.type != kMain) return Status(ERAR_BAD_ARCHIVE);
  Result<uint32_t> flags = MainHeaderFlags(raw);
  if (!flags.ok()) return flags.status();
  info->flags = *flags;
  main.next_offset = raw.header_end + static_cast<int64_t>(raw.data_size);
  return main;
}

Result<Block> ReadRar5Block(HeaderByteReader& reader, int64_t offset) {
  Result<RawHeader> read = ReadRawHeader(reader, offset);
  if (!read.ok()) return read.status();
  const RawHeader& raw = *read;
  Block block;
  block.offset = offset;
  block.header_size = raw.header_end - offset;
  // header_end is at least offset + 6 (four CRC bytes, one size byte, one header byte) and
  // data_size is capped, so next_offset always lies beyond offset.
  block.next_offset = raw.header_end + static_cast<int64_t>(raw.data_size);
  switch (raw.type) {
    case kFile:
    case kService: {
      Result<ArchiveEntry> entry = ParseFileHeader(raw);
      if (!entry.ok()) return entry.status();
      block.kind = raw.type == kFile ? Block::Kind::File : Block::Kind::Service;
      block.entry = std::move(*entry);
      // Service headers share the file layout; only is_service tells them apart afterwards.
      block.entry.is_service = raw.type == kService;
      block.entry.header_offset = offset;
      block.entry.data_offset = raw.header_end;
      break;
    }
    case kEnd: {
      block.kind = Block::Kind::End;
      ByteCursor cursor(raw.bytes.data() + raw.fields_start, raw.bytes.size() - raw.fields_start);
      // End-of-archive flag 0x01 says another volume follows.
      block.more_volumes = cursor.Vint() & 0x01;
      break;
    }
    case kMain: {
      // With encrypted headers the main header is the first encrypted block.
      Result<uint32_t> flags = MainHeaderFlags(raw);
      if (!flags.ok()) return flags.status();
      block.archive_flags = *flags;
      block.kind = Block::Kind::Main;
      break;
    }
    default:
      // Unknown types are skipped through next_offset rather than refused.
      block.kind = Block::Kind::Other;
      break;
  }
  return block;
}

}  // namespace orvelle::engine

/*
 * Presents already parsed entries as one contiguous RAR 4 or RAR 5 archive that can be read
 * through a ByteSource. SegmentedSource concatenates segments of three kinds: header bytes it
 * holds itself, ranges of volume files, and ranges of other ByteSources. Each segment starts at
 * the running total of the sizes before it. BuildPlainArchive appends, in order, a signature, a
 * main header, a rebuilt file header for each entry followed by that entry's data parts, and
 * finally an end block. File and source ranges are only read when ReadAt reaches them.
 */
#include "decode/plain_archive.h"

#include <algorithm>
#include <cstring>

#include "byte_cursor.h"
#include "check/crc32.h"

namespace orvelle::engine {

// Empty strings are dropped here, and zero or negative ranges are dropped in the two methods
// below. So every segment has a positive size and segment starts strictly increase, which ReadAt's
// binary search relies on.
void SegmentedSource::AddBytes(std::string bytes) {
  if (bytes.empty()) return;
  Segment segment;
  segment.start = size_;
  segment.size = static_cast<int64_t>(bytes.size());
  segment.bytes = std::move(bytes);
  size_ += segment.size;
  segments_.push_back(std::move(segment));
}

void SegmentedSource::AddFileRange(std::shared_ptr<const VolumeFile> file, int64_t offset, int64_t size) {
  if (size <= 0) return;
  Segment segment;
  segment.start = size_;
  segment.size = size;
  segment.file = std::move(file);
  segment.file_offset = offset;
  size_ += size;
  segments_.push_back(std::move(segment));
}

void SegmentedSource::AddSourceRange(std::shared_ptr<ByteSource> source, int64_t offset, int64_t size) {
  if (size <= 0) return;
  Segment segment;
  segment.start = size_;
  segment.size = size;
  segment.source = std::move(source);
  segment.file_offset = offset;
  size_ += size;
  segments_.push_back(std::move(segment));
}

// An offset at or past the end reads 0 bytes rather than failing.
Result<size_t> SegmentedSource::ReadAt(uint64_t offset_in, void* buffer, size_t n) {
  if (offset_in > static_cast<uint64_t>(size_)) return size_t{0};
  const auto offset = static_cast<int64_t>(offset_in);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // upper_bound finds the first segment starting after the offset, and stepping back one gives the
  // segment that holds it. For example, with starts 0, 7 and 20, offset 10 selects the segment at
  // 7 and reads from 3 bytes into it.
  auto it = std::upper_bound(segments_.begin(), segments_.end(), offset,
                             [](int64_t value, const Segment& s) { return value < s.start; });
  if (it != segments_.begin()) --it;
  while (done < n && it != segments_.end()) {
    const int64_t position = offset + static_cast<int64_t>(done);
    if (position >= it->start + it->size) {
      ++it;
      continue;
    }
    const int64_t inside = position - it->start;
    // Takes whatever remains of this segment or of the request, whichever is smaller. A request
    // that spans segments continues in the next pass of the loop.
    const size_t take = static_cast<size_t>(std::min<int64_t>(it->size - inside, static_cast<int64_t>(n - done)));
    if (it->file || it->source) {
      size_t got = 0;
      if (it->file) {
        // A negative count from the volume file becomes a read error, while a failing ByteSource
        // status is passed through unchanged.
        const int64_t read = it->file->ReadAt(it->file_offset + inside, out + done, take);
        if (read < 0) return Status(ERAR_EREAD);
        got = static_cast<size_t>(read);
      } else {
        Result<size_t> read = it->source->ReadAt(static_cast<uint64_t>(it->file_offset + inside), out + done, take);
        if (!read.ok()) return read.status();
        got = *read;
      }
      done += got;
      // A volume shorter than its headers claim: the plain archive simply ends early there.
      if (got < take) return done;
    } else {
      std::memcpy(out + done, it->bytes.data() + inside, take);
      done += take;
    }
  }
  return done;
}

namespace {

// Layout is a 2-byte CRC slot, the type, 2-byte flags, a 2-byte header size (7 plus the body),
// then the body. The CRC32 covers everything after the CRC slot and only its low 16 bits are kept.
// For example, an empty body gives a 7-byte block whose CRC covers 5 bytes.
std::string Rar4Block(uint8_t type, uint16_t flags, const std::string& body) {
  std::string header;
  PutLE(&header, 0, 2);
  header.push_back(static_cast<char>(type));
  PutLE(&header, flags, 2);
  PutLE(&header, 7 + body.size(), 2);
  header += body;
  const uint32_t crc = Crc32(header.data() + 2, header.size() - 2);
  header[0] = static_cast<char>(crc & 0xFF);
  header[1] = static_cast<char>((crc >> 8) & 0xFF);
  return header;
}

std::string Rar4FileHeader(const ArchiveEntry& entry, uint64_t packed) {
  // Six bits of the stored flags are cleared and 0x8000 is set. 0x100 comes back only below, and
  // when it does the high 32-bit halves of both sizes follow the attributes.
  uint16_t flags = static_cast<uint16_t>(entry.stored_flags & ~(0x01 | 0x02 | 0x04 | 0x08 | 0x400 | 0x100));
  flags |= 0x8000;
  // An unknown unpacked size alone never forces the high halves, but a stored 0x100 always keeps
  // them.
  const bool large = packed > 0xFFFFFFFFu || (entry.unpacked_size > 0xFFFFFFFFu && !entry.unknown_size) ||
                     (entry.stored_flags & 0x100);
  if (large) flags |= 0x100;
  // Bit 0x1000 survives only when there are extended-time bytes to append after the name.
  if (entry.raw_ext_time.empty()) flags &= static_cast<uint16_t>(~0x1000);
  uint32_t attributes = entry.attributes;
  // A link target is the entry's data; presented as a regular file the decoder yields it as data.
  if (entry.is_unix_symlink) attributes = 0x81A4;
  std::string body;
  PutLE(&body, packed & 0xFFFFFFFFu, 4);
  PutLE(&body, entry.unpacked_size & 0xFFFFFFFFu, 4);
  body.push_back(static_cast<char>(entry.stored_host_os));
  PutLE(&body, entry.crc32, 4);
  PutLE(&body, entry.dos_time, 4);
  body.push_back(static_cast<char>(entry.unpack_version));
  // The method is written as 0x30 plus its number, so method 3 becomes 0x33; CommentRecordEntry
  // undoes this.
  body.push_back(static_cast<char>(0x30 + entry.method));
  PutLE(&body, entry.raw_name.size(), 2);
  PutLE(&body, attributes, 4);
  if (large) {
    PutLE(&body, packed >> 32, 4);
    PutLE(&body, entry.unpacked_size >> 32, 4);
  }
  body += entry.raw_name;
  if (flags & 0x1000) body += entry.raw_ext_time;
  return Rar4Block(0x74, flags, body);
}

// Writes a 4-byte CRC32 over the vint size and the body, then those bytes. The size counts the
// body only.
std::string Rar5Block(const std::string& body) {
  std::string size_and_body;
  PutVint(&size_and_body, body.size());
  size_and_body += body;
  std::string block;
  PutLE(&block, Crc32(size_and_body.data(), size_and_body.size()), 4);
  return block + size_and_body;
}

// Header flags are always 0x02, or 0x03 with an extra-area size vint when raw extra bytes exist.
// File flag 0x02 is cleared, and the 4-byte CRC is written only if file flag 0x04 remains. Unlike
// the RAR 4 header, this one writes entry.name rather than raw_name.
std::string Rar5FileHeader(const ArchiveEntry& entry, uint64_t packed) {
  const std::string& extra = entry.raw_rar5_extra;
  std::string body;
  PutVint(&body, 2);  // file
  PutVint(&body, extra.empty() ? 0x02 : 0x03);
  if (!extra.empty()) PutVint(&body, extra.size());
  PutVint(&body, packed);
  const uint64_t file_flags = entry.rar5_file_flags & ~uint64_t{0x02};
  PutVint(&body, file_flags);
  PutVint(&body, entry.unpacked_size);
  PutVint(&body, entry.attributes);
  if (file_flags & 0x04) PutLE(&body, entry.crc32, 4);
  PutVint(&body, entry.rar5_compression);
  PutVint(&body, entry.stored_host_os);
  PutVint(&body, entry.name.size());
  body += entry.name;
  body += extra;
  return Rar5Block(body);
}

}  // namespace

// Each entry's packed size is the sum of its parts, so the header matches the bytes that follow
// it. Solid sets bit 0x08 of the RAR 4 main flags or bit 0x04 of the RAR 5 archive flags.
std::shared_ptr<ByteSource> BuildPlainArchive(ArchiveFormat format, bool solid, const std::vector<PlainEntry>& entries) {
  auto source = std::make_shared<SegmentedSource>();
  if (format == ArchiveFormat::Rar4) {
    source->AddBytes(std::string("Rar!\x1A\x07\x00", 7));
    source->AddBytes(Rar4Block(0x73, solid ? 0x08 : 0x00, std::string(6, '\0')));
  } else {
    source->AddBytes(std::string("Rar!\x1A\x07\x01\x00", 8));
    std::string main;
    PutVint(&main, 1);
    PutVint(&main, 0);
    PutVint(&main, solid ? 0x04 : 0x00);
    source->AddBytes(Rar5Block(main));
  }
  for (const PlainEntry& entry : entries) {
    uint64_t packed = 0;
    for (const DataPart& part : entry.parts) packed += static_cast<uint64_t>(part.size);
    source->AddBytes(format == ArchiveFormat::Rar4 ? Rar4FileHeader(entry.header, packed)
                                                   : Rar5FileHeader(entry.header, packed));
    for (const DataPart& part : entry.parts) {
      if (part.file) {
        source->AddFileRange(part.file, part.offset, part.size);
      } else if (part.source) {
        source->AddSourceRange(part.source, part.offset, part.size);
      } else {
        source->AddBytes(part.bytes);
      }
    }
  }
  if (format == ArchiveFormat::Rar4) {
    source->AddBytes(Rar4Block(0x7B, 0x4000, std::string()));
  } else {
    std::string end;
    PutVint(&end, 5);
    PutVint(&end, 0);
    PutVint(&end, 0);
    source->AddBytes(Rar5Block(end));
  }
  return source;
}

// Wraps an old comment record as an entry named CMT so it can be decoded like file data. The
// version picks the codec: below 20 gives Rar15, 20 to 28 gives Rar20, and 29 and up gives Rar29.
// For example, version 15 gives Rar15.
ArchiveEntry CommentRecordEntry(uint32_t unpacked_size, uint8_t version, uint8_t method, uint16_t crc16,
                                uint64_t packed_size) {
  ArchiveEntry entry;
  entry.name = "CMT";
  entry.raw_name = "CMT";
  entry.stored_flags = 0;
  entry.unpacked_size = unpacked_size;
  entry.packed_size = packed_size;
  entry.unpack_version = version;
  // Method bytes 0x30 to 0x35 become 0 to 5. Anything else is marked unknown, and bytes below 0x30
  // are kept unchanged.
  entry.method = method >= 0x30 ? method - 0x30u : method;
  entry.unknown_compression = method < 0x30 || method > 0x35;
  entry.attributes = 0x20;
  entry.dos_time = 0x00210000;  // 1980-01-01
  entry.codec = version < 20 ? Codec::Rar15 : (version < 29 ? Codec::Rar20 : Codec::Rar29);
  entry.dictionary_bytes = 64 * 1024;
  entry.has_crc16 = true;
  entry.crc16 = crc16;
  return entry;
}

}  // namespace orvelle::engine

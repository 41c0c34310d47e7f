/*
 * Reads an entry's packed data as one run over pieces held in memory, ranges of volume files and
 * ranges of other byte sources. Each piece starts where the run so far ends, so starts rise
 * strictly. A read finds its first piece by binary search and then walks forward.
 * CommentRecordEntry builds a header so that an old embedded comment is decoded like a file.
 */
#include "session/packed_data.h"

#include <algorithm>
#include <cstring>

namespace orvelle::engine {

void JoinedSource::Append(Segment segment) {
  // Empty or negative pieces are dropped, so no two segments share a start and the search in
  // ReadAt always lands on one that holds data.
  if (segment.size <= 0) return;
  segment.start = size_;
  size_ += segment.size;
  segments_.push_back(std::move(segment));
}

void JoinedSource::AddBytes(std::string bytes) {
  Segment segment;
  segment.size = static_cast<int64_t>(bytes.size());
  segment.bytes = std::move(bytes);
  Append(std::move(segment));
}

void JoinedSource::AddFileRange(std::shared_ptr<const VolumeFile> file, int64_t offset, int64_t size) {
  Segment segment;
  segment.size = size;
  segment.file = std::move(file);
  segment.file_offset = offset;
  Append(std::move(segment));
}

void JoinedSource::AddSourceRange(std::shared_ptr<ByteSource> source, int64_t offset, int64_t size) {
  Segment segment;
  segment.size = size;
  segment.source = std::move(source);
  segment.file_offset = offset;
  Append(std::move(segment));
}

Result<size_t> JoinedSource::ReadAt(uint64_t offset_in, void* buffer, size_t n) {
  // An offset exactly at the end is let through and reads 0 bytes, because the loop skips the last
  // segment.
  if (offset_in > static_cast<uint64_t>(size_)) return size_t{0};
  const auto offset = static_cast<int64_t>(offset_in);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // Finds the first segment that starts after offset, then steps back one: with segments at 0 (10
  // bytes) and 10 (5 bytes), offset 12 lands in the second, 2 bytes in.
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
    const size_t take = static_cast<size_t>(std::min<int64_t>(it->size - inside, static_cast<int64_t>(n - done)));
    if (it->file || it->source) {
      Result<size_t> read = it->file
                                ? it->file->ReadAt(it->file_offset + inside, out + done, take)
                                : it->source->ReadAt(static_cast<uint64_t>(it->file_offset + inside), out + done, take);
      if (!read.ok()) return read.status();
      const size_t got = *read;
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

std::shared_ptr<JoinedSource> JoinParts(const std::vector<DataPart>& parts) {
  auto joined = std::make_shared<JoinedSource>();
  for (const DataPart& part : parts) {
    // A part with a file uses it even if it also has a source; one with neither is its in-memory
    // bytes, whose length sets the size.
    if (part.file) {
      joined->AddFileRange(part.file, part.offset, part.size);
    } else if (part.source) {
      joined->AddSourceRange(part.source, part.offset, part.size);
    } else {
      joined->AddBytes(part.bytes);
    }
  }
  return joined;
}

ArchiveEntry CommentRecordEntry(uint32_t unpacked_size, uint8_t version, uint8_t method, uint16_t crc16,
                                uint64_t packed_size) {
  ArchiveEntry entry;
  entry.name = "CMT";
  entry.raw_name = "CMT";
  entry.stored_flags = 0;
  entry.unpacked_size = unpacked_size;
  entry.packed_size = packed_size;
  entry.unpack_version = version;
  // Method bytes 0x30 to 0x35 become 0 to 5; anything outside that range is kept but flagged as
  // unknown compression.
  entry.method = method >= 0x30 ? method - 0x30u : method;
  entry.unknown_compression = method < 0x30 || method > 0x35;
  entry.attributes = 0x20;
  entry.dos_time = 0x00210000;  // 1980-01-01
  // Version 15 decodes as Rar15, 20 to 28 as Rar20, and 29 and above as Rar29.
  entry.codec = version < 20 ? Codec::Rar15 : (version < 29 ? Codec::Rar20 : Codec::Rar29);
  entry.dictionary_bytes = 64 * 1024;
  entry.has_crc16 = true;
  entry.crc16 = crc16;
  return entry;
}

}  // namespace orvelle::engine

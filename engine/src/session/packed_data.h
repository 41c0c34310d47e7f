// Where an entry's packed bytes lie (one range per volume of a split file, or bytes held in memory for
// comments embedded in a header), and the byte source that reads them joined, in place.
#ifndef ORVELLE_ENGINE_SESSION_PACKED_DATA_H
#define ORVELLE_ENGINE_SESSION_PACKED_DATA_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/archive_entry.h"
#include "byte_source.h"
#include "volume/volume_file.h"

namespace orvelle::engine {

// A run of bytes made of pieces held in memory and ranges of volume files, read in place.
class JoinedSource : public ByteSource {
 public:
  void AddBytes(std::string bytes);
  void AddFileRange(std::shared_ptr<const VolumeFile> file, int64_t offset, int64_t size);
  void AddSourceRange(std::shared_ptr<ByteSource> source, int64_t offset, int64_t size);

  uint64_t Size() const override { return static_cast<uint64_t>(size_); }
  Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override;

 private:
  struct Segment {
    int64_t start = 0;  // position in this source
    int64_t size = 0;
    std::string bytes;  // when in memory
    std::shared_ptr<const VolumeFile> file;
    std::shared_ptr<ByteSource> source;  // when read from another source (decrypted data)
    int64_t file_offset = 0;             // in file or source
  };
  // Places a non-empty segment after the ones before it.
  void Append(Segment segment);

  std::vector<Segment> segments_;
  int64_t size_ = 0;
};

// One stored range of an entry's packed data (one part of a split file).
struct DataPart {
  std::shared_ptr<const VolumeFile> file;  // null when the bytes are held in memory or in source
  std::shared_ptr<ByteSource> source;      // bytes made on the fly (decrypted data); offset is in it
  int64_t offset = 0;
  int64_t size = 0;
  std::string bytes;  // data held in memory (comments embedded in a header)
};

// An entry: its header (the last part's, which holds the whole file's checksum) and its packed data in
// order.
struct EntryData {
  ArchiveEntry header;
  std::vector<DataPart> parts;
};

// The packed bytes of parts, joined.
std::shared_ptr<JoinedSource> JoinParts(const std::vector<DataPart>& parts);

// A header for a RAR 1.5-4.x comment record (an old embedded comment) so it can be decoded as a file.
ArchiveEntry CommentRecordEntry(uint32_t unpacked_size, uint8_t version, uint8_t method, uint16_t crc16,
                                uint64_t packed_size);

}  // namespace orvelle::engine

#endif

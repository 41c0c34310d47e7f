// The unpacked bytes of one entry, read in bounded blocks: stored data straight from its packed
// source, compressed data through the archive's decoder, which a solid stream keeps from one entry to
// the next.
#ifndef ORVELLE_ENGINE_SESSION_ENTRY_STREAM_H
#define ORVELLE_ENGINE_SESSION_ENTRY_STREAM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_source.h"
#include "decode/raw_decoder.h"
#include "format/archive_entry.h"
#include "result.h"

namespace orvelle::engine {

class EntryStream {
 public:
  virtual ~EntryStream() = default;
  // Up to n bytes: the count, 0 at the end of the entry.
  virtual Result<size_t> Read(unsigned char* buffer, size_t n) = 0;
};

// Stored data: the first size bytes of packed, all of it when size is unknown. A source that ends
// before size is bad data (12).
std::unique_ptr<EntryStream> OpenStoredStream(std::shared_ptr<ByteSource> packed, std::optional<uint64_t> size);

// The decoder an archive's compressed entries go through in order. An entry that is not solid starts a
// fresh decoder; a solid one continues the current one where the entry before it ended. A checksum
// that fails is the caller's business and the stream goes on; once decoding itself fails, the decoder
// state is gone and every later solid entry fails at once with 12 instead of decoding the stream again.
class StreamDecoder {
 public:
  StreamDecoder();
  ~StreamDecoder();

  // Begins header's entry over its (decrypted, joined) packed bytes. window_bytes: the unpacked bytes
  // of the stream this entry starts or continues, when known, so the window is never larger.
  Status Begin(const ArchiveEntry& header, std::shared_ptr<ByteSource> packed, std::optional<uint64_t> window_bytes);
  // Bytes of the current entry; 0 at its end.
  Result<size_t> Read(unsigned char* out, size_t n);
  // Decodes what is left of the current entry and drops it (a solid stream's next entry needs it).
  Status Drain();
  // Forgets the decoder's state: the solid entries that follow fail.
  void Break();
  // The current entry as a stream, borrowed from this decoder.
  std::unique_ptr<EntryStream> CurrentEntry();

 private:
  std::unique_ptr<RawDecoder> decoder_;
  Codec codec_ = Codec::Rar29;
  bool entry_open_ = false;  // begun and not yet read to its end
  bool broken_ = false;
  std::vector<unsigned char> scratch_;  // drained bytes go here
};

// Reads a small entry (a comment, a link target) whole through a decoder of its own. Reads at most
// max_size bytes; more is ERAR_BAD_DATA. The checksum (CRC-32 or the 16-bit one of old comment
// records) is checked when check_crc is set.
Result<std::string> ReadSmallEntry(const ArchiveEntry& header, std::shared_ptr<ByteSource> packed, size_t max_size,
                                   bool check_crc);

}  // namespace orvelle::engine

#endif

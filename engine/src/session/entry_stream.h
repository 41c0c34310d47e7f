// The unpacked bytes of one entry, read in bounded blocks: stored data straight from the volumes, or
// compressed data through a decoding adapter.
#ifndef ORVELLE_ENGINE_ENTRY_STREAM_H
#define ORVELLE_ENGINE_ENTRY_STREAM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/plain_archive.h"

namespace orvelle::engine {

class EntryStream {
 public:
  virtual ~EntryStream() = default;
  // The count read (0 at the end of the entry), or minus a result code.
  virtual int64_t Read(void* buffer, size_t n) = 0;
};

// Stored data of all parts in order. A part shorter than its header claims is bad data (12).
std::unique_ptr<EntryStream> OpenStoredStream(std::vector<DataPart> parts);

// Reads the current entry of a decoder that someone else keeps (a solid stream).
std::unique_ptr<EntryStream> BorrowDecoderStream(EntryDecoder* decoder);

// Decodes one entry alone: a plain archive holding just it. 0 or a result code (14 when no library
// decodes it).
int OpenDecodedStream(ArchiveFormat format, const PlainEntry& entry, std::unique_ptr<EntryStream>* stream);

// Reads a small entry (a comment, a link target) whole, stored or compressed. Reads at most
// max_size bytes; more is bad data (12). The CRC is checked when check_crc is set.
int ReadSmallEntry(ArchiveFormat format, const PlainEntry& entry, size_t max_size, bool check_crc, std::string* data);

}  // namespace orvelle::engine

#endif

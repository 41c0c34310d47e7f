// Decoding of compressed RAR data through the well-kept decoding libraries (libarchive, libunarr).
//
// Neither library exposes a raw decoder: each reads a whole RAR archive. The container code therefore
// hands them a *plain archive*: a valid, unencrypted, single-volume RAR archive holding exactly the
// entries to be decoded, in order (for a solid archive, every entry of the solid stream). The k-th
// NextEntry() of a decoder is the k-th entry of that plain archive. Put no directory entries in it:
// unarr skips them where libarchive reports them, so the counts would no longer line up.
#ifndef ORVELLE_ENGINE_DECODE_DECODER_H
#define ORVELLE_ENGINE_DECODE_DECODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_source.h"
#include "raw_decoder.h"

namespace orvelle::engine {

enum class DecoderLibrary { Libarchive, Unarr };

struct DecodeRequest {
  Codec codec = Codec::Rar29;
  bool solid = false;             // the plain archive is one solid stream
  uint64_t dictionary_bytes = 0;  // as the archive states it
};

// Which library decodes this kind of entry correctly, or false when neither can (result 14).
bool ChooseDecoder(const DecodeRequest& request, DecoderLibrary* library);

// Decodes the entries of one plain archive one after the other.
class EntryDecoder {
 public:
  virtual ~EntryDecoder() = default;
  // Moves to the next entry; an entry that was not read to its end is decoded and dropped first (a
  // solid stream needs it). Returns 0, or an engine result code (10 when there is none left). A library
  // may take a damaged header for the end of the archive: a caller that gets 10 before the last entry
  // it put in the plain archive must treat that as bad data (12).
  virtual int NextEntry() = 0;
  // Reads decoded bytes of the current entry: the count (0 at its end), or minus an engine result code.
  virtual int64_t Read(void* buffer, size_t n) = 0;
  // The name the library reports for the current entry (UTF-8), for diagnostics and tests.
  virtual std::string CurrentName() const { return {}; }
};

// Opens a decoder over the plain archive. On failure returns null and sets *result to a result code.
std::unique_ptr<EntryDecoder> OpenDecoder(DecoderLibrary library, std::shared_ptr<ByteSource> plain_archive,
                                          int* result);

}  // namespace orvelle::engine

#endif

#include "decode/decoder.h"

#include "decode/libarchive_decoder.h"
#include "decode/unarr_decoder.h"
#include "unrar_api.h"

namespace orvelle::engine {

// libarchive refuses RAR5 dictionaries above this size.
constexpr uint64_t kLibarchiveMaxRar5Dictionary = uint64_t{64} << 20;

// Decoded against the reference digests of the real-archive corpus: unarr got every 2.0 and 2.9 file
// right, solid or not; libarchive has no 2.0 codec, refuses solid 2.9 streams and also failed three
// valid non-solid 2.9 archives (one of them merely stored). RAR5 is libarchive's alone.
bool ChooseDecoder(const DecodeRequest& request, DecoderLibrary* library) {
  switch (request.codec) {
    case Codec::Rar15:
      return false;  // neither library has the 1.5 codec
    case Codec::Rar20:
    case Codec::Rar29:
      *library = DecoderLibrary::Unarr;
      return true;
    case Codec::Rar50:
    case Codec::Rar70:
      if (request.dictionary_bytes > kLibarchiveMaxRar5Dictionary) {
        return false;
      }
      *library = DecoderLibrary::Libarchive;
      return true;
  }
  return false;
}

std::unique_ptr<EntryDecoder> OpenDecoder(DecoderLibrary library, std::shared_ptr<ByteSource> plain_archive,
                                          int* result) {
  if (!plain_archive) {
    *result = ERAR_EOPEN;
    return nullptr;
  }
  switch (library) {
    case DecoderLibrary::Libarchive:
      return OpenLibarchiveDecoder(std::move(plain_archive), result);
    case DecoderLibrary::Unarr:
      return OpenUnarrDecoder(std::move(plain_archive), result);
  }
  *result = ERAR_UNKNOWN;
  return nullptr;
}

}  // namespace orvelle::engine

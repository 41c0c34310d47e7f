// The raw decoder interface every codec implements: created for one codec and dictionary size, fed one
// entry's packed bytes at a time (already decrypted and joined across volumes by the engine), yielding
// unpacked bytes in bounded blocks. A solid stream is one decoder fed its entries in order: the
// window, tables and filters carry over from one entry to the next.
#ifndef ORVELLE_ENGINE_DECODE_RAW_DECODER_H
#define ORVELLE_ENGINE_DECODE_RAW_DECODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "byte_source.h"
#include "result.h"

namespace orvelle::engine {

// The compression algorithm of an entry, from its stored version.
enum class Codec {
  Rar15,  // RAR 1.5: versions 13 and 15
  Rar20,  // RAR 2.0: versions 20 and 26, with the multimedia (audio) mode
  Rar29,  // RAR 2.9-4.x: versions 29 and 36, LZ and PPMd, standard filters
  Rar50,  // RAR5, algorithm version 0
  Rar70,  // RAR5, algorithm version 1
};

// The largest block one Read hands out.
inline constexpr size_t kMaxDecodeBlock = size_t{1} << 20;

struct DecoderSettings {
  Codec codec = Codec::Rar29;
  // The dictionary the archive declares for the stream (RAR5 may declare far more than 4 GiB).
  uint64_t dictionary_bytes = 0;
  // The unpacked bytes of the whole stream when every entry's size is known (the sum over a solid
  // stream), else nullopt. The window is never allocated larger than this needs.
  std::optional<uint64_t> stream_unpacked_bytes;
};

class RawDecoder {
 public:
  virtual ~RawDecoder() = default;

  // Starts the next entry. `solid` false resets every state (a fresh stream); true keeps the window,
  // tables and filter state of the entries before. `unpacked_size` nullopt means unknown: decode to
  // the end of the entry's stream. The previous entry must have been read to its end (the caller
  // drains an entry it does not want). After a failure the decoder may be unable to go on: then
  // BeginEntry fails at once with ERAR_BAD_DATA for every later entry.
  virtual Status BeginEntry(std::shared_ptr<ByteSource> packed, std::optional<uint64_t> unpacked_size,
                            bool solid) = 0;

  // Decodes at most n (<= kMaxDecodeBlock) bytes of the current entry into out: the count, 0 at the
  // entry's end. ERAR_BAD_DATA for damaged or hostile data (a code that does not form, a distance
  // before the window's start, a stream that ends early, a filter out of range), ERAR_NO_MEMORY when
  // the window cannot be had, ERAR_EREAD when the packed source fails.
  virtual Result<size_t> Read(unsigned char* out, size_t n) = 0;
};

// A decoder for settings.codec. ERAR_UNKNOWN_FORMAT for a codec this build has no decoder for;
// ERAR_NO_MEMORY when its state cannot be allocated.
Result<std::unique_ptr<RawDecoder>> CreateRawDecoder(const DecoderSettings& settings);

}  // namespace orvelle::engine

#endif

// The RAR5 codec: algorithm version 0 (RAR 5.0) and version 1 (RAR 7.0, which adds 16 distance slots
// for dictionaries past 4 GiB). LZ77 with four Huffman tables per block, four repeated distances and
// delta / x86 / ARM filters over ranges of the output.
#ifndef ORVELLE_ENGINE_DECODE_RAR50_RAR50_DECODER_H
#define ORVELLE_ENGINE_DECODE_RAR50_RAR50_DECODER_H

#include <memory>

#include "raw_decoder.h"
#include "result.h"

namespace orvelle::engine {

// A decoder for Codec::Rar50 or Codec::Rar70 (else ERAR_UNKNOWN_FORMAT). Its window is the declared
// dictionary, cut down to what settings.stream_unpacked_bytes needs; ERAR_NO_MEMORY when that cannot
// be had.
Result<std::unique_ptr<RawDecoder>> CreateRar50Decoder(const DecoderSettings& settings);

}  // namespace orvelle::engine

#endif

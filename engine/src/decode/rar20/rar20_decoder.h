// The RAR 2.0 codec (versions 20 and 26): LZ with Huffman tables sent as deltas of the previous ones,
// and a multimedia mode of per-channel adaptive predictors. Its window is at most 1 MiB.
#ifndef ORVELLE_ENGINE_DECODE_RAR20_RAR20_DECODER_H
#define ORVELLE_ENGINE_DECODE_RAR20_RAR20_DECODER_H

#include <memory>

#include "raw_decoder.h"

namespace orvelle::engine {

Result<std::unique_ptr<RawDecoder>> CreateRar20Decoder(const DecoderSettings& settings);

}  // namespace orvelle::engine

#endif

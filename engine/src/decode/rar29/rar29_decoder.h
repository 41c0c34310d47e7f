// The RAR 2.9 codec (archives of RAR 2.9 to 4.x, stored versions 29 and 36): an LZ mode with Huffman
// tables and a PPMd (variant H) mode that a stream may switch between, plus the standard filters.
#ifndef ORVELLE_ENGINE_DECODE_RAR29_RAR29_DECODER_H
#define ORVELLE_ENGINE_DECODE_RAR29_RAR29_DECODER_H

#include <memory>

#include "raw_decoder.h"
#include "result.h"

namespace orvelle::engine {

Result<std::unique_ptr<RawDecoder>> CreateRar29Decoder(const DecoderSettings& settings);

}  // namespace orvelle::engine

#endif

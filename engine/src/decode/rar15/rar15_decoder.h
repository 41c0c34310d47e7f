// The RAR 1.5 codec (versions 13 and 15): fixed Huffman codes chosen by running averages of what the
// stream held, self-organising tables for flag bytes, literals and distances, and a 64 KiB window.
// The old archive and file comments are packed with it as well.
#ifndef ORVELLE_ENGINE_DECODE_RAR15_RAR15_DECODER_H
#define ORVELLE_ENGINE_DECODE_RAR15_RAR15_DECODER_H

#include <memory>

#include "raw_decoder.h"

namespace orvelle::engine {

Result<std::unique_ptr<RawDecoder>> CreateRar15Decoder(const DecoderSettings& settings);

}  // namespace orvelle::engine

#endif

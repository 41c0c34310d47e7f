// Decoding through libarchive, fed from a ByteSource by callbacks (RAR 1.5-4.x 2.9 codec and RAR5).
#ifndef ORVELLE_ENGINE_DECODE_LIBARCHIVE_DECODER_H
#define ORVELLE_ENGINE_DECODE_LIBARCHIVE_DECODER_H

#include <memory>

#include "decode/decoder.h"

namespace orvelle::engine {

// Null with *result set (13 not an archive libarchive reads as RAR, 18 read error, 11 no memory).
std::unique_ptr<EntryDecoder> OpenLibarchiveDecoder(std::shared_ptr<ByteSource> plain_archive, int* result);

}  // namespace orvelle::engine

#endif

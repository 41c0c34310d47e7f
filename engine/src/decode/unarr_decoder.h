// Decoding through libunarr (RAR 1.5-4.x with the 2.0 and 2.9 codecs, solid streams included).
//
// unarr reads only a named file or a memory block. A whole real file is opened as it is; any other
// ByteSource is first copied, in bounded blocks, into an unlinked temporary file that disappears with
// the decoder.
#ifndef ORVELLE_ENGINE_DECODE_UNARR_DECODER_H
#define ORVELLE_ENGINE_DECODE_UNARR_DECODER_H

#include <memory>

#include "decode/decoder.h"

namespace orvelle::engine {

// Null with *result set: 13 not a RAR archive unarr reads, 14 a RAR5 archive, 16 no temporary file,
// 18 the source failed, 19 the temporary file could not be written (e.g. a full disk).
std::unique_ptr<EntryDecoder> OpenUnarrDecoder(std::shared_ptr<ByteSource> plain_archive, int* result);

}  // namespace orvelle::engine

#endif

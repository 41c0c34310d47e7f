/*
 * Chooses the decoder for an entry's codec and turns an allocation failure into ERAR_NO_MEMORY.
 */
#include "decode/raw_decoder.h"

#include <new>

#include "decode/rar15/rar15_decoder.h"
#include "decode/rar20/rar20_decoder.h"
#include "decode/rar29/rar29_decoder.h"
#include "decode/rar50/rar50_decoder.h"

namespace orvelle::engine {

Result<std::unique_ptr<RawDecoder>> CreateRawDecoder(const DecoderSettings& settings) {
  try {
    switch (settings.codec) {
      case Codec::Rar15:
        return CreateRar15Decoder(settings);
      case Codec::Rar20:
        return CreateRar20Decoder(settings);
      case Codec::Rar29:
        return CreateRar29Decoder(settings);
      case Codec::Rar50:
      case Codec::Rar70:
        return CreateRar50Decoder(settings);
    }
  } catch (const std::bad_alloc&) {
    return Status(ERAR_NO_MEMORY);
  }
  // Reached only for a codec value outside the listed enumerators, since the switch has no
  // default.
  return Status(ERAR_UNKNOWN_FORMAT);
}

}  // namespace orvelle::engine

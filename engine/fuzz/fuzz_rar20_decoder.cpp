// Feeds arbitrary bytes to the RAR 2.0 decoder as one entry or two entries of a solid stream.
#include "raw_decoder_fuzz_input.h"
#include "rar20/rar20_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvelle::engine::fuzz::FuzzRawDecoder(orvelle::engine::CreateRar20Decoder, orvelle::engine::Codec::Rar20, data,
                                        size);
  return 0;
}

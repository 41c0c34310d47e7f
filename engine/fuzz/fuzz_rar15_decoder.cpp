// Feeds arbitrary bytes to the RAR 1.5 decoder as one entry or two entries of a solid stream.
#include "raw_decoder_fuzz_input.h"
#include "rar15/rar15_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvelle::engine::fuzz::FuzzRawDecoder(orvelle::engine::CreateRar15Decoder, orvelle::engine::Codec::Rar15, data,
                                        size);
  return 0;
}

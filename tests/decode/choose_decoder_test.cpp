#include <gtest/gtest.h>

#include "decode/decoder.h"

namespace orvelle::engine {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

struct ChoiceCase {
  Codec codec;
  bool solid;
  uint64_t dictionary_bytes;
  bool decodable;
  DecoderLibrary library;
};

// What the corpus measurements showed each library decodes correctly.
constexpr ChoiceCase kChoices[] = {
    {Codec::Rar15, false, 64 * 1024, false, {}},
    {Codec::Rar15, true, 64 * 1024, false, {}},
    {Codec::Rar20, false, 1 * kMiB, true, DecoderLibrary::Unarr},
    {Codec::Rar20, true, 1 * kMiB, true, DecoderLibrary::Unarr},
    {Codec::Rar29, false, 4 * kMiB, true, DecoderLibrary::Unarr},
    {Codec::Rar29, true, 4 * kMiB, true, DecoderLibrary::Unarr},
    {Codec::Rar50, false, 4 * kMiB, true, DecoderLibrary::Libarchive},
    {Codec::Rar50, true, 64 * kMiB, true, DecoderLibrary::Libarchive},
    {Codec::Rar50, true, 128 * kMiB, false, {}},  // libarchive refuses dictionaries over 64 MiB
    {Codec::Rar70, false, 1 * kMiB, true, DecoderLibrary::Libarchive},
    {Codec::Rar70, false, 1024 * kMiB, false, {}},
};

TEST(ChooseDecoder, PicksTheLibraryThatDecodesTheCodecCorrectly) {
  for (const ChoiceCase& c : kChoices) {
    SCOPED_TRACE(::testing::Message() << "codec " << static_cast<int>(c.codec) << " solid " << c.solid
                                    << " dictionary " << c.dictionary_bytes);
    DecodeRequest request;
    request.codec = c.codec;
    request.solid = c.solid;
    request.dictionary_bytes = c.dictionary_bytes;
    DecoderLibrary library = c.library == DecoderLibrary::Libarchive ? DecoderLibrary::Unarr
                                                                     : DecoderLibrary::Libarchive;
    EXPECT_EQ(ChooseDecoder(request, &library), c.decodable);
    if (c.decodable) {
      EXPECT_EQ(library, c.library);
    }
  }
}

}  // namespace
}  // namespace orvelle::engine

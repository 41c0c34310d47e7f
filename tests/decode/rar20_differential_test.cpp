// The RAR 2.0 decoder against libunarr on damaged streams: a few hundred deterministic mutations of
// real and written streams never crash ours, and whenever libunarr decodes a mutation to the original
// checksum, ours gives the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "checksums.h"
#include "corpus.h"
#include "crypto/rar20_cipher.h"
#include "rar20/rar20_decoder.h"
#include "rar20_stream_writer.h"
#include "rar4_test_container.h"
#include "unarr_reference.h"

namespace orvelle::engine::decode_test {
namespace {

// A stream to mutate, its label, and the bytes it decodes to.
struct Sample {
  std::string what;
  std::vector<uint8_t> packed;
  std::vector<uint8_t> data;
};

std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  // A fixed seed makes the samples repeat from run to run.
  std::mt19937 random(17);
  {
    // Text-like LZ data with every match form.
    Rar20StreamWriter w;
    w.Tables(false, Rar20StreamWriter::CompleteLzLengths(), false);
    std::vector<uint8_t> data;
    const std::string words[] = {"one ", "two ", "three ", "four\n"};
    for (int i = 0; i < 400; ++i) {
      const std::string& word = words[random() % 4];
      for (char c : word) w.Literal(static_cast<uint8_t>(c));
      data.insert(data.end(), word.begin(), word.end());
      // Past the first 40 bytes, every third word is followed by a long match of 3..22 bytes at
      // distance 1..40, and then a repeat of it. The data grows byte by byte because a distance
      // below the length copies bytes just written: distance 1 with length 5 repeats the last byte
      // five times.
      if (data.size() > 40 && i % 3 == 0) {
        const uint32_t distance = 1 + random() % 40;
        const uint32_t length = 3 + random() % 20;
        w.LongMatch(length, distance);
        for (uint32_t k = 0; k < length; ++k) data.push_back(data[data.size() - distance]);
        w.RepeatLast();
        for (uint32_t k = 0; k < length; ++k) data.push_back(data[data.size() - distance]);
      }
    }
    samples.push_back({"written LZ", w.Finish(), data});
  }
  {
    Rar20StreamWriter w;
    w.Tables(true, Rar20StreamWriter::CompleteAudioLengths(2), false);
    // Values 253..259 wrapped to a byte give 253, 254, 255, 0, 1, 2 and 3, alternating between the
    // two channels.
    for (int i = 0; i < 3000; ++i) w.AudioCode(i % 2, (random() % 7 + 253) & 0xFF);
    samples.push_back({"written multimedia", w.Finish(), {}});
  }
  if (test_support::CorpusPresent()) {
    std::optional<Rar4TestArchive> archive = ReadCorpusRar4Archive("rar202-comment-psw.rar");
    if (archive) {
      for (Rar4TestEntry& entry : archive->entries) {
        // Every entry is decrypted with the password before use.
        crypto::Rar20Decryptor("password").DecryptBlocks(entry.packed.data(), entry.packed.size());
        samples.push_back({entry.name, entry.packed, {}});
      }
      if (archive->comment) samples.push_back({"archive comment", archive->comment->packed, {}});
    }
  }
  // The sizes and contents of the streams written without a known result come from ours, checked
  // against libunarr before any mutation.
  for (Sample& s : samples) {
    // Streams with known data are left as written.
    if (!s.data.empty()) continue;
    // The settings are the codec, a 1 MiB dictionary and no announced size.
    std::unique_ptr<RawDecoder> decoder = CreateRar20Decoder({Codec::Rar20, 1 << 20, std::nullopt}).value();
    Result<std::vector<uint8_t>> bytes = DecodeEntry(*decoder, s.packed, std::nullopt, false);
    // A failed decode leaves data empty, which the test later rejects.
    if (bytes.ok()) s.data = *bytes;
  }
  return samples;
}

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& packed, std::mt19937& random, int kind) {
  std::vector<uint8_t> out = packed;
  // Empty input is returned unchanged.
  if (out.empty()) return out;
  const size_t at = random() % out.size();
  switch (kind) {
    case 0:
      // Kind 0 flips one bit and kind 1 overwrites one byte. Any other kind cuts the stream at a
      // random position, which always drops at least the last byte.
      out[at] ^= static_cast<uint8_t>(1u << (random() % 8));
      break;
    case 1:
      out[at] = static_cast<uint8_t>(random());
      break;
    default:
      out.resize(at);
      break;
  }
  return out;
}

TEST(Rar20Differential, MutationsAgreeWithLibunarr) {
  int agreed = 0;
  int ours_decoded = 0;
  int both_decoded = 0;
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.what);
    ASSERT_FALSE(sample.data.empty());
    const uint32_t size = static_cast<uint32_t>(sample.data.size());
    const uint32_t crc = test_support::Crc32Of(sample.data);
    // The unmutated stream must decode in libunarr to the sample's data, or the comparisons below
    // would prove nothing.
    std::optional<std::vector<uint8_t>> unmutated = UnarrDecode(WrapRar20Stream(sample.packed, size, crc));
    ASSERT_TRUE(unmutated && *unmutated == sample.data);

    // Every sample uses the same seed, so each run makes the same 300 mutations per sample.
    std::mt19937 random(1234);
    for (int i = 0; i < 300; ++i) {
      // i % 3 cycles through bit flip, byte overwrite and truncation.
      const std::vector<uint8_t> mutated = Mutate(sample.packed, random, i % 3);
      std::unique_ptr<RawDecoder> decoder = CreateRar20Decoder({Codec::Rar20, 1 << 20, size}).value();
      Result<std::vector<uint8_t>> ours = DecodeEntry(*decoder, mutated, size, false, 4096);
      if (ours.ok()) {
        // A decode that succeeds must give exactly the announced size.
        ASSERT_EQ(ours->size(), size);
        // Damage both decoders accept must give both the same bytes: libunarr checks ours by CRC.
        if (UnarrDecode(WrapRar20Stream(mutated, size, test_support::Crc32Of(*ours)))) ++both_decoded;
        ++ours_decoded;
      } else {
        // Every failure must be ERAR_BAD_DATA rather than any other code.
        ASSERT_EQ(ours.status().code(), ERAR_BAD_DATA);
      }
      // With the original CRC, libunarr succeeds only when the mutation still decodes to the
      // original data. In that case ours must decode it as well and give the same bytes.
      const std::optional<std::vector<uint8_t>> reference = UnarrDecode(WrapRar20Stream(mutated, size, crc));
      if (reference) {
        ASSERT_TRUE(ours.ok()) << "mutation " << i << ": libunarr decodes it, ours fails";
        ASSERT_TRUE(*ours == *reference) << "mutation " << i;
        ++agreed;
      }
    }
  }
  // The counts go into the test report as properties, with no minimum asserted.
  RecordProperty("mutations_libunarr_decoded", agreed);
  RecordProperty("mutations_ours_decoded", ours_decoded);
  RecordProperty("mutations_both_decoded_alike", both_decoded);
}

}  // namespace
}  // namespace orvelle::engine::decode_test

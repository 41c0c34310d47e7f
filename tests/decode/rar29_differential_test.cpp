// The RAR 2.9 codec against libarchive's RAR reader, a test-only reference: mutated corpus streams never
// crash ours, and whenever libarchive decodes a mutation to data that matches the entry's checksum,
// ours gives the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "checksums.h"
#include "corpus.h"
#include "rar29/rar29_decoder.h"
#include "rar4_libarchive_reference.h"
#include "rar4_test_container.h"

namespace orvelle::engine::decode_test {
namespace {

// Our decoder's outcome: code 0 with the decoded bytes, or the failing status code with no bytes.
struct OurResult {
  std::vector<uint8_t> bytes;
  int code = 0;
};

// Each call creates a fresh decoder, so state left by one mutation's failure cannot affect the
// next; a failure to create it returns that code with empty bytes.
OurResult DecodeWithOurs(const std::vector<uint8_t>& packed, uint64_t size, uint64_t dictionary) {
  OurResult result;
  DecoderSettings settings;
  settings.codec = Codec::Rar29;
  settings.dictionary_bytes = dictionary;
  settings.stream_unpacked_bytes = size;
  auto decoder = CreateRar29Decoder(settings);
  if (!decoder.ok()) {
    result.code = decoder.status().code();
    return result;
  }
  Result<std::vector<uint8_t>> bytes = DecodeEntry(**decoder, packed, size, false, kMaxDecodeBlock);
  if (!bytes.ok()) {
    result.code = bytes.status().code();
    return result;
  }
  result.bytes = std::move(*bytes);
  return result;
}

TEST(Rar29Differential, MutatedCorpusStreams) {
  if (!test_support::CorpusPresent()) GTEST_SKIP() << "no corpus beside the checkout";
  std::vector<Rar4TestEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadRar4Entries({test_support::CorpusArchive("rar3-solid.rar")}, &entries, &error)) << error;
  ASSERT_FALSE(entries.empty());
  const Rar4TestEntry& entry = entries[0];  // the reference reads no solid continuation
  // The fixed seed makes the same 400 mutations on every run.
  std::mt19937 random(36);
  int agreed = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> packed = entry.packed;
    // The four kinds take turns by round: 0 flips one bit, 1 overwrites one byte, 2 truncates, 3
    // overwrites three bytes.
    switch (round % 4) {
      case 0:
        packed[random() % packed.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 1:
        packed[random() % packed.size()] = static_cast<uint8_t>(random());
        break;
      case 2:
        // `random() % size` gives 0..size-1, so the stream always loses at least its last byte and
        // may become empty.
        packed.resize(random() % packed.size());
        break;
      default:
        for (int i = 0; i < 3; ++i) packed[random() % packed.size()] = static_cast<uint8_t>(random());
        break;
    }
    const OurResult ours = DecodeWithOurs(packed, entry.unpacked_size, entry.dictionary_bytes);
    const LibarchiveResult reference =
        DecodeWithLibarchive(WriteRar4Archive(packed, static_cast<uint32_t>(entry.unpacked_size), entry.crc, 4));
    // Only mutations that the reference decodes completely, to the right size and CRC, are
    // compared; for all others ours need only return without crashing.
    if (reference.complete && reference.bytes.size() == entry.unpacked_size &&
        test_support::Crc32Of(reference.bytes) == entry.crc) {
      EXPECT_EQ(ours.code, 0) << "round " << round;
      EXPECT_EQ(ours.bytes, reference.bytes) << "round " << round;
      ++agreed;
    }
  }
  // Fails a run in which no mutation qualified, since that would leave the comparison untested.
  EXPECT_GT(agreed, 0);
}

}  // namespace
}  // namespace orvelle::engine::decode_test

#include "check/hashes.h"

#include <blake2.h>
#include <gtest/gtest.h>

#include <vector>

#include "test_bytes.h"

namespace orvelle::crypto {
namespace {

using testing::AsBytes;
using testing::ToHex;

// Bytes 0, 1, ... 250, 0, 1, ...: no repetition at the 8-byte stride of the CRC or the 64-byte
// stripes of BLAKE2sp.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i % 251);
  return data;
}

TEST(Crc32, KnownAnswers) {
  struct Case {
    std::string_view text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const Case& c : cases) EXPECT_EQ(Crc32(AsBytes(c.text)), c.crc) << c.text;
}

// The sliced loop and the byte loop must agree for every alignment and tail length, and pieces
// must chain: a fault in one table row shows only for some lengths.
TEST(Crc32, PiecesChainToTheWholeAtEverySplit) {
  const std::vector<uint8_t> data = Pattern(300);
  const uint32_t whole = Crc32(data);
  EXPECT_EQ(whole, Crc32(data.data(), data.size()));
  for (size_t split = 0; split <= 40; ++split) {
    const std::span<const uint8_t> all(data);
    EXPECT_EQ(Crc32(all.subspan(split), Crc32(all.first(split))), whole) << "split " << split;
  }
  uint32_t bytewise = 0;
  for (uint8_t b : data) bytewise = Crc32(std::span<const uint8_t>(&b, 1), bytewise);
  EXPECT_EQ(bytewise, whole);
}

// Long pieces take the folding path (64-byte rounds, 16-byte steps, a table tail); every length
// class and alignment must agree with the byte-at-a-time table loop, continued from any CRC.
TEST(Crc32, FoldedLengthsAndAlignmentsMatchTheByteLoop) {
  const std::vector<uint8_t> data = Pattern(5000);
  for (size_t size : {64u, 65u, 79u, 80u, 127u, 128u, 129u, 143u, 1000u, 4096u + 13u}) {
    for (size_t offset : {0u, 1u, 3u, 7u}) {
      const auto piece = std::span<const uint8_t>(data).subspan(offset, size);
      for (uint32_t previous : {0u, 0xCBF43926u}) {
        uint32_t bytewise = previous;
        for (uint8_t b : piece) bytewise = Crc32(std::span<const uint8_t>(&b, 1), bytewise);
        ASSERT_EQ(Crc32(piece, previous), bytewise) << "size " << size << " offset " << offset;
      }
    }
  }
}

// Reference digests from an independent BLAKE2sp: BLAKE2s in tree mode (fanout 8, depth 2, eight
// leaves over 64-byte stripes, one root).
TEST(Blake2sp, KnownAnswers) {
  EXPECT_EQ(ToHex(Blake2sp({})), "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f");
  EXPECT_EQ(ToHex(Blake2sp(AsBytes("abc"))),
            "70f75b58f1fecab821db43c88ad84edde5a52600616cd22517b7bb14d440a7d5");
  EXPECT_EQ(ToHex(Blake2sp(Pattern(1000))),
            "611f1af6610cdaf674ec2c9178f6376ebe234ef50998a3be3f1fa698fb779274");
}

TEST(Blake2sp, StreamingMatchesOneShotAndRestartsAfterFinal) {
  const std::vector<uint8_t> data = Pattern(1000);
  const Blake2spDigest whole = Blake2sp(data);
  Blake2spHasher hasher;
  for (size_t step : {1u, 63u, 64u, 65u, 511u, 513u}) {
    for (size_t at = 0; at < data.size(); at += step) {
      hasher.Update(std::span<const uint8_t>(data).subspan(at, std::min(step, data.size() - at)));
    }
    EXPECT_EQ(hasher.Final(), whole) << "step " << step;
  }
  Blake2spHasher moved = std::move(hasher);
  moved.Update(AsBytes("abc"));
  EXPECT_EQ(moved.Final(), Blake2sp(AsBytes("abc")));
}

// Our single-threaded composition against libb2's own (threaded) blake2sp at every length around
// the 64-byte stripes and 512-byte rounds, where a leaf fed the wrong tail or the last-node flag on
// the wrong leaf would show.
TEST(Blake2sp, AgreesWithLibb2AtEveryLengthAroundStripes) {
  const std::vector<uint8_t> data = Pattern(3 * 512 + 130);
  for (size_t size = 0; size <= data.size(); ++size) {
    Blake2spDigest expected{};
    blake2sp(expected.data(), data.data(), nullptr, expected.size(), size, 0);
    ASSERT_EQ(Blake2sp(std::span<const uint8_t>(data).first(size)), expected) << "size " << size;
  }
}

}  // namespace
}  // namespace orvelle::crypto

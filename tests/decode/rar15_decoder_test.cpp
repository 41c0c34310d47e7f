// The RAR 1.5 decoder: the corpus's 1.5 entries and packed archive comments decode byte-identical, and
// damaged streams give ERAR_BAD_DATA and end a solid run, while a fresh stream decodes on.
#include "rar15/rar15_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checksums.h"
#include "corpus.h"
#include "rar4_test_container.h"

namespace orvelle::engine::decode_test {
namespace {

std::unique_ptr<RawDecoder> MakeDecoder(std::optional<uint64_t> stream_bytes = std::nullopt) {
  DecoderSettings settings;
  settings.codec = Codec::Rar15;
  settings.dictionary_bytes = 64 * 1024;
  settings.stream_unpacked_bytes = stream_bytes;
  Result<std::unique_ptr<RawDecoder>> decoder = CreateRar15Decoder(settings);
  EXPECT_TRUE(decoder.ok());
  return decoder.ok() ? std::move(decoder.value()) : nullptr;
}

TEST(Rar15Decoder, CorpusEntriesMatchTheirCrc) {
  if (!test_support::CorpusPresent()) GTEST_SKIP() << "corpus not found beside the checkout";
  for (const char* name : {"rar15-comment.rar", "rar15-comment-lock.rar"}) {
    SCOPED_TRACE(name);
    std::optional<Rar4TestArchive> archive = ReadCorpusRar4Archive(name);
    ASSERT_TRUE(archive);
    int compressed = 0;
    for (const Rar4TestEntry& entry : archive->entries) {
      if (entry.method == 0x30 || entry.version > 15) continue;
      ++compressed;
      for (size_t block : {size_t{1}, size_t{3}, size_t{64 * 1024}}) {
        std::unique_ptr<RawDecoder> decoder = MakeDecoder(entry.unpacked_size);
        Result<std::vector<uint8_t>> bytes = DecodeEntry(*decoder, entry.packed, entry.unpacked_size, false, block);
        ASSERT_TRUE(bytes.ok()) << entry.name << " code " << bytes.status().code();
        EXPECT_EQ(bytes->size(), entry.unpacked_size);
        EXPECT_EQ(test_support::Crc32Of(*bytes), entry.crc) << entry.name;
      }
    }
    EXPECT_EQ(compressed, 1);
  }
}

// The archive comment of a 1.5 archive sits in the main header, packed with this codec, checked by
// the low 16 bits of its CRC-32.
TEST(Rar15Decoder, PackedArchiveCommentDecodes) {
  if (!test_support::CorpusPresent()) GTEST_SKIP() << "corpus not found beside the checkout";
  for (const char* name : {"rar15-comment.rar", "rar15-comment-lock.rar"}) {
    SCOPED_TRACE(name);
    std::optional<Rar4TestArchive> archive = ReadCorpusRar4Archive(name);
    ASSERT_TRUE(archive && archive->comment);
    const Rar4TestComment& comment = *archive->comment;
    ASSERT_EQ(comment.version, 15);
    ASSERT_NE(comment.method, 0x30);
    std::unique_ptr<RawDecoder> decoder = MakeDecoder(comment.unpacked_size);
    Result<std::vector<uint8_t>> text = DecodeEntry(*decoder, comment.packed, comment.unpacked_size, false);
    ASSERT_TRUE(text.ok()) << text.status().code();
    EXPECT_EQ(std::string(text->begin(), text->end()), "RARcomment -----");
    EXPECT_EQ(test_support::Crc32Of(*text) & 0xFFFF, comment.crc16);
  }
}

// An entry of unknown size ends with its input, and gives every byte the input holds.
TEST(Rar15Decoder, UnknownSizeDecodesToTheEndOfTheInput) {
  if (!test_support::CorpusPresent()) GTEST_SKIP() << "corpus not found beside the checkout";
  std::optional<Rar4TestArchive> archive = ReadCorpusRar4Archive("rar15-comment.rar");
  ASSERT_TRUE(archive && archive->comment);
  std::unique_ptr<RawDecoder> decoder = MakeDecoder();
  Result<std::vector<uint8_t>> text = DecodeEntry(*decoder, archive->comment->packed, std::nullopt, false);
  ASSERT_TRUE(text.ok()) << text.status().code();
  EXPECT_EQ(std::string(text->begin(), text->end()), "RARcomment -----");
}

// A non-solid entry forgets the adaptive tables the entry before left behind.
TEST(Rar15Decoder, NonSolidEntryStartsOver) {
  if (!test_support::CorpusPresent()) GTEST_SKIP() << "corpus not found beside the checkout";
  std::optional<Rar4TestArchive> archive = ReadCorpusRar4Archive("rar15-comment.rar");
  ASSERT_TRUE(archive && archive->comment);
  const Rar4TestComment& comment = *archive->comment;
  std::unique_ptr<RawDecoder> decoder = MakeDecoder();
  for (int round = 0; round < 2; ++round) {
    Result<std::vector<uint8_t>> text = DecodeEntry(*decoder, comment.packed, comment.unpacked_size, false);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(std::string(text->begin(), text->end()), "RARcomment -----");
  }
}

struct BadStream {
  const char* what;
  std::vector<uint8_t> packed;
  uint64_t size;
};

// Every hand-made damaged stream gives ERAR_BAD_DATA, and a solid entry after it too.
TEST(Rar15Decoder, DamagedStreamsGiveBadData) {
  const std::vector<BadStream> cases = {
      // Flag byte 0 (short match), selector 0, distance rank 0: distance 1 before the first byte.
      {"distance before the stream's start", {0x00, 0x00}, 4},
      {"empty input for a non-empty entry", {}, 10},
      // Flag rank code 11111111 (rank 255), then nothing: the stream ends in its first symbols.
      {"stream that ends early", {0xFF}, 100},
  };
  for (const BadStream& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<RawDecoder> decoder = MakeDecoder();
    Result<std::vector<uint8_t>> bytes = DecodeEntry(*decoder, c.packed, c.size, false);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.status().code(), ERAR_BAD_DATA);
    EXPECT_EQ(decoder->BeginEntry(MemorySource(std::vector<uint8_t>{0}), 1, true).code(), ERAR_BAD_DATA);
    EXPECT_TRUE(decoder->BeginEntry(MemorySource(std::vector<uint8_t>{}), 0, false).ok());
  }
}

TEST(Rar15Decoder, TruncatedCorpusStreamGivesBadData) {
  if (!test_support::CorpusPresent()) GTEST_SKIP() << "corpus not found beside the checkout";
  std::optional<Rar4TestArchive> archive = ReadCorpusRar4Archive("rar15-comment.rar");
  ASSERT_TRUE(archive && archive->comment);
  std::vector<uint8_t> packed = archive->comment->packed;
  packed.resize(packed.size() / 2);
  std::unique_ptr<RawDecoder> decoder = MakeDecoder();
  Result<std::vector<uint8_t>> text = DecodeEntry(*decoder, packed, archive->comment->unpacked_size, false);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.status().code(), ERAR_BAD_DATA);
}

}  // namespace
}  // namespace orvelle::engine::decode_test

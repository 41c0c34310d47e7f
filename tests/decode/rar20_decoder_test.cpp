// The RAR 2.0 decoder: corpus entries (plain and behind the 2.0 cipher) and the packed archive
// comment decode byte-identical; streams written symbol by symbol exercise every match form, table
// switches, solid continuation and the multimedia mode (checked against libunarr); damaged streams
// give ERAR_BAD_DATA.
#include "rar20/rar20_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "checksums.h"
#include "corpus.h"
#include "crypto/rar20_cipher.h"
#include "rar20_sample_streams.h"
#include "rar20_stream_writer.h"
#include "rar4_test_container.h"
#include "unarr_reference.h"

namespace orvelle::engine::decode_test {
namespace {

// Builds a RAR 2.0 decoder with a 1 MiB dictionary. stream_bytes is the unpacked size announced
// for the stream, or none when the decoder must find the end itself. A failed creation is recorded
// as a test failure and yields nullptr.
std::unique_ptr<RawDecoder> MakeDecoder(std::optional<uint64_t> stream_bytes = std::nullopt) {
  DecoderSettings settings;
  settings.codec = Codec::Rar20;
  settings.dictionary_bytes = 1 << 20;
  settings.stream_unpacked_bytes = stream_bytes;
  Result<std::unique_ptr<RawDecoder>> decoder = CreateRar20Decoder(settings);
  EXPECT_TRUE(decoder.ok());
  return decoder.ok() ? std::move(decoder.value()) : nullptr;
}

// Each packed entry is decoded three times, each on a fresh decoder, in output blocks of 1, 5 and
// 64 KiB bytes. A block boundary then falls inside nearly every match, and the CRC must still
// agree.
TEST(Rar20Decoder, CorpusEntriesMatchTheirCrc) {
  if (!test_support::CorpusPresent()) GTEST_SKIP() << "corpus not found beside the checkout";
  int checked = 0;
  for (const char* name : {"rar2-unix-owner.rar", "rar202-comment-psw.rar"}) {
    SCOPED_TRACE(name);
    std::optional<Rar4TestArchive> archive = ReadCorpusRar4Archive(name);
    ASSERT_TRUE(archive);
    for (const Rar4TestEntry& entry : archive->entries) {
      // Entries with method 0x30 are skipped and do not count toward the three checked at the end.
      if (entry.method == 0x30) continue;
      ASSERT_EQ(entry.version, 20);
      std::vector<uint8_t> packed = entry.packed;
      // Flag 0x04 marks entries that are decrypted here before decoding. The cipher works on whole
      // blocks, so a packed size that is not a multiple of the block size fails the test.
      if ((entry.flags & 0x04) != 0) {
        ASSERT_EQ(packed.size() % crypto::kRar20BlockSize, 0u);
        crypto::Rar20Decryptor("password").DecryptBlocks(packed.data(), packed.size());
      }
      for (size_t block : {size_t{1}, size_t{5}, size_t{64 * 1024}}) {
        std::unique_ptr<RawDecoder> decoder = MakeDecoder(entry.unpacked_size);
        Result<std::vector<uint8_t>> bytes = DecodeEntry(*decoder, packed, entry.unpacked_size, false, block);
        ASSERT_TRUE(bytes.ok()) << entry.name << " code " << bytes.status().code();
        EXPECT_EQ(test_support::Crc32Of(*bytes), entry.crc) << entry.name;
      }
      ++checked;
    }
  }
  // Guards against the loop passing with fewer entries than expected.
  EXPECT_EQ(checked, 3);
}

// The archive comment of a 2.0 archive sits in the main header, packed with this codec and never
// encrypted, even when the files are.
TEST(Rar20Decoder, PackedArchiveCommentDecodes) {
  if (!test_support::CorpusPresent()) GTEST_SKIP() << "corpus not found beside the checkout";
  for (const char* name : {"rar202-comment-nopsw.rar", "rar202-comment-psw.rar"}) {
    SCOPED_TRACE(name);
    std::optional<Rar4TestArchive> archive = ReadCorpusRar4Archive(name);
    ASSERT_TRUE(archive && archive->comment);
    const Rar4TestComment& comment = *archive->comment;
    ASSERT_EQ(comment.version, 20);
    std::unique_ptr<RawDecoder> decoder = MakeDecoder(comment.unpacked_size);
    // The comment is decoded as a non-solid stream of its own, on a decoder given its unpacked
    // length.
    Result<std::vector<uint8_t>> text = DecodeEntry(*decoder, comment.packed, comment.unpacked_size, false);
    ASSERT_TRUE(text.ok()) << text.status().code();
    EXPECT_EQ(std::string(text->begin(), text->end()), "RARcomment");
    // The header stores only the low 16 bits of the CRC-32 of the unpacked text, so only those are
    // compared.
    EXPECT_EQ(test_support::Crc32Of(*text) & 0xFFFF, comment.crc16);
  }
}

TEST(Rar20Decoder, WrittenLzStreamRoundTrips) {
  std::vector<uint8_t> data = SampleData(300 * 1024, 7);
  // SampleData starts with 4096 random bytes, and this copies them again 300 KiB later. That
  // distance is past 0x40000, where the writer stores long-match lengths two shorter.
  data.insert(data.end(), data.begin(), data.begin() + 4096);  // the noise again, from 300 KiB back
  Rar20StreamWriter writer;
  writer.Tables(false, Rar20StreamWriter::CompleteLzLengths(), false);
  // A table switch every 5000 symbols alternates between the two complete LZ tables, so the stream
  // carries several table updates sent as deltas of code lengths.
  LzEncoder(writer).Encode(data, 0, data.size(), 5000);
  const std::vector<uint8_t> packed = writer.Finish();
  // A packed stream smaller than the input shows that matches were used, not only literals.
  ASSERT_LT(packed.size(), data.size());
  // Tries an odd block size and the largest one, each with the unpacked size announced to the
  // decoder and without it.
  for (size_t block : {size_t{777}, kMaxDecodeBlock}) {
    for (std::optional<uint64_t> stream_bytes : {std::optional<uint64_t>(data.size()), std::optional<uint64_t>()}) {
      std::unique_ptr<RawDecoder> decoder = MakeDecoder(stream_bytes);
      Result<std::vector<uint8_t>> bytes = DecodeEntry(*decoder, packed, data.size(), false, block);
      ASSERT_TRUE(bytes.ok()) << bytes.status().code();
      ASSERT_TRUE(*bytes == data);
    }
  }
  // The wrapper carries the size and CRC-32 of the data for libunarr's own check, and its bytes
  // are then compared too.
  const std::optional<std::vector<uint8_t>> reference =
      UnarrDecode(WrapRar20Stream(packed, static_cast<uint32_t>(data.size()), test_support::Crc32Of(data)));
  ASSERT_TRUE(reference);
  EXPECT_TRUE(*reference == data);
}

// A solid stream: the second and third entries start without tables and match into the entries
// before; an entry of size 0 in between reads nothing.
TEST(Rar20Decoder, SolidEntriesContinueTheStream) {
  const std::vector<uint8_t> data = SampleData(120 * 1024, 11);
  // The cut points give entries of 50 KiB, 0, 40 KiB and 30 KiB; the repeated 50 KiB cut is the
  // empty entry.
  const std::vector<size_t> cuts = {0, 50 * 1024, 50 * 1024, 90 * 1024, data.size()};
  Rar20StreamWriter tables;
  tables.Tables(false, Rar20StreamWriter::CompleteLzLengths(), false);
  LzEncoder encoder(tables);
  std::vector<std::vector<uint8_t>> streams;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    // Later entries send no tables: they start from a writer that knows the codes but holds no bits.
    Rar20StreamWriter entry = tables;
    // An empty BitWriter drops the table bits that Tables put into the copy. The copied codes and
    // last lengths stay, so this entry's symbols use the first entry's tables.
    if (i > 0) entry.bits() = BitWriter();
    // The encoder keeps its distance history and its hash of earlier positions across entries, as
    // the decoder keeps its window in a solid run.
    encoder.Use(entry);
    // Positions before cuts[i] serve as history, so matches can reach into earlier entries.
    encoder.Encode(data, cuts[i], cuts[i + 1]);
    streams.push_back(entry.Finish());
  }
  // One decoder serves every entry, since solid entries continue its window and tables; its
  // announced size is the whole data.
  std::unique_ptr<RawDecoder> decoder = MakeDecoder(data.size());
  std::vector<uint8_t> joined;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    // Every entry after the first is passed as solid, and each is read in 4096-byte blocks.
    Result<std::vector<uint8_t>> bytes = DecodeEntry(*decoder, streams[i], cuts[i + 1] - cuts[i], i > 0, 4096);
    ASSERT_TRUE(bytes.ok()) << "entry " << i << " code " << bytes.status().code();
    joined.insert(joined.end(), bytes->begin(), bytes->end());
  }
  EXPECT_TRUE(joined == data);
}

// Multimedia blocks of one to four channels, switching to LZ and back, as libunarr decodes them.
TEST(Rar20Decoder, MultimediaBlocksMatchTheReference) {
  std::mt19937 random(5);
  Rar20StreamWriter writer;
  size_t total = 0;
  // Each channel count gets its own multimedia table of 257 symbols per channel.
  for (unsigned channels = 1; channels <= 4; ++channels) {
    const std::vector<uint8_t> lengths = Rar20StreamWriter::CompleteAudioLengths(channels);
    // For two and four channels, keep skips the reset of the previous lengths. Those tables are
    // therefore sent as deltas from the LZ lengths the previous block left.
    writer.Tables(true, lengths, channels % 2 == 0);
    for (int i = 0; i < 3001; ++i) {
      // Small prediction errors, as sound gives, with an occasional large one.
      const int spread = random() % 16 == 0 ? 256 : 9;
      // Channels take turns by the running byte count. A spread of 9 gives values -4..4 wrapped to
      // a byte, so 1 - 4 becomes 253; a spread of 256 gives any byte.
      writer.AudioCode(static_cast<unsigned>(total % channels),
                       static_cast<unsigned>(random() % spread - (spread == 9 ? 4 : 0)) & 0xFF);
      ++total;
    }
    // Code 256 of the current channel's table ends the multimedia block, and the stream goes on
    // with a table header.
    writer.AudioCode(static_cast<unsigned>(total % channels), 256);
    writer.Tables(false, Rar20StreamWriter::CompleteLzLengths(), false);
    // The 100 literals and a 50-byte match 100 bytes back add the 150 bytes counted below.
    for (int i = 0; i < 100; ++i) writer.Literal(static_cast<uint8_t>(i));
    writer.LongMatch(50, 100);
    total += 150;
    writer.NewTables();
  }
  // The last table keeps the previous lengths, so its deltas are taken against the LZ table just
  // sent.
  writer.Tables(false, Rar20StreamWriter::CompleteLzLengths(), true);
  writer.Literal('x');
  ++total;
  const std::vector<uint8_t> packed = writer.Finish();
  std::unique_ptr<RawDecoder> decoder = MakeDecoder(total);
  Result<std::vector<uint8_t>> bytes = DecodeEntry(*decoder, packed, total, false, 1000);
  ASSERT_TRUE(bytes.ok()) << bytes.status().code();
  ASSERT_EQ(bytes->size(), total);
  // libunarr gets our CRC, so it succeeds only when its bytes hash the same; the direct comparison
  // follows.
  const std::optional<std::vector<uint8_t>> reference =
      UnarrDecode(WrapRar20Stream(packed, static_cast<uint32_t>(total), test_support::Crc32Of(*bytes)));
  ASSERT_TRUE(reference) << "libunarr does not agree on the bytes";
  EXPECT_TRUE(*reference == *bytes);
}

// A damaged stream: what it breaks, its bytes, and the unpacked size announced for it.
struct BadStream {
  const char* what;
  std::vector<uint8_t> packed;
  uint64_t size;
};

// Writes a stream with a fresh writer and pads it with 32 zero bits.
std::vector<uint8_t> Written(const std::function<void(Rar20StreamWriter&)>& write) {
  Rar20StreamWriter w;
  write(w);
  w.bits().Put(0, 32);  // bits to spare, so that only the rule broken is at fault
  return w.Finish();
}

TEST(Rar20Decoder, DamagedStreamsGiveBadData) {
  const std::vector<uint8_t> flat = Rar20StreamWriter::CompleteLzLengths();
  std::vector<uint8_t> oversubscribed = flat;
  // Two 1-bit codes already fill the whole code space, so every further nonzero length
  // oversubscribes the main table.
  oversubscribed[0] = 1;
  oversubscribed[1] = 1;
  const std::vector<BadStream> cases = {
      {"level table that forms no code",
       Written([](Rar20StreamWriter& w) {
         // These are the header bits: not multimedia, no kept lengths.
         w.bits().Put(0, 2);
         // Nineteen level lengths of 1, where only two 1-bit codes fit.
         for (int i = 0; i < 19; ++i) w.bits().Put(1, 4);
       }),
       10},
      {"repeat of the previous length at the table's start",
       Written([](Rar20StreamWriter& w) {
         w.bits().Put(0, 2);
         // With all 19 level lengths at 5, each symbol s gets the code s, so symbol 16 is written
         // as the value 16.
         for (int i = 0; i < 19; ++i) w.bits().Put(5, 4);
         w.bits().Put(16, 5);  // level symbol 16 with 5-bit codes
       }),
       10},
      {"main table that forms no code",
       Written([&](Rar20StreamWriter& w) { w.Tables(false, oversubscribed, false); }), 10},
      {"distance before the stream's start",
       Written([&](Rar20StreamWriter& w) {
         w.Tables(false, flat, false);
         w.Literal('a');
         // After one byte, distance 2 points before the first byte.
         w.LongMatch(5, 2);
       }),
       10},
      {"short distance before the stream's start",
       Written([&](Rar20StreamWriter& w) {
         w.Tables(false, flat, false);
         // Distance 1 at position 0 has no byte to copy.
         w.ShortMatch(1);
       }),
       10},
      {"last distance before any match",
       Written([&](Rar20StreamWriter& w) {
         w.Tables(false, flat, false);
         w.Literal('a');
         // RepeatLast needs a previous match, and none has been made.
         w.RepeatLast();
       }),
       10},
      {"symbol of an empty multimedia table",
       Written([&](Rar20StreamWriter& w) {
         std::vector<uint8_t> lengths(257, 0);
         // One symbol of length 1 takes code 0 and leaves code 1 unassigned.
         lengths[0] = 1;
         w.Tables(true, lengths, false);
         w.AudioCode(0, 0);
         w.bits().Put(1, 1);  // the unused half of the code
       }),
       10},
      {"stream that ends early", {0x00, 0x00, 0x00}, 10},
      {"empty input for a non-empty entry", {}, 10},
  };
  for (const BadStream& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case uses a fresh decoder with no announced stream size.
    std::unique_ptr<RawDecoder> decoder = MakeDecoder();
    Result<std::vector<uint8_t>> bytes = DecodeEntry(*decoder, c.packed, c.size, false);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.status().code(), ERAR_BAD_DATA);
    // After the failure, the same decoder refuses to go on with a solid entry.
    EXPECT_EQ(decoder->BeginEntry(MemorySource(std::vector<uint8_t>{0}), 1, true).code(), ERAR_BAD_DATA);
  }
}

TEST(Rar20Decoder, TruncatedStreamGivesBadData) {
  const std::vector<uint8_t> data = SampleData(20000, 3);
  Rar20StreamWriter writer;
  writer.Tables(false, Rar20StreamWriter::CompleteLzLengths(), false);
  LzEncoder(writer).Encode(data, 0, data.size());
  std::vector<uint8_t> packed = writer.Finish();
  // Cutting 20 bytes leaves the stream short of the symbols for data.size() bytes, which are still
  // requested.
  packed.resize(packed.size() - 20);
  std::unique_ptr<RawDecoder> decoder = MakeDecoder();
  Result<std::vector<uint8_t>> bytes = DecodeEntry(*decoder, packed, data.size(), false);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.status().code(), ERAR_BAD_DATA);
}

// A source that fails part-way: the read error is reported, not the zero bits it leaves behind.
class FailingSource : public ByteSource {
 public:
  explicit FailingSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // Claims 100000 bytes beyond those held, so the decoder has reason to read past them.
  uint64_t Size() const override { return bytes_.size() + 100000; }
  Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override {
    // A read starting past the held bytes fails. One that starts inside returns only the held
    // part, as a short count.
    if (offset >= bytes_.size()) return Status(ERAR_EREAD);
    const size_t count = std::min<size_t>(n, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, count);
    return count;
  }

 private:
  std::vector<uint8_t> bytes_;
};

TEST(Rar20Decoder, SourceFailureGivesReadError) {
  Rar20StreamWriter writer;
  writer.Tables(false, Rar20StreamWriter::CompleteLzLengths(), false);
  for (int i = 0; i < 100; ++i) writer.Literal(static_cast<uint8_t>(i));
  std::unique_ptr<RawDecoder> decoder = MakeDecoder();
  // The entry announces 100000 bytes but holds only 100 literals, so the decoder reads past the
  // source's bytes. BeginEntry itself succeeds, and the error surfaces in Read.
  ASSERT_TRUE(decoder->BeginEntry(std::make_shared<FailingSource>(writer.Finish()), 100000, false).ok());
  std::vector<unsigned char> out(kMaxDecodeBlock);
  Result<size_t> got = decoder->Read(out.data(), out.size());
  ASSERT_FALSE(got.ok());
  // The read error must come back as ERAR_EREAD, not be turned into ERAR_BAD_DATA.
  EXPECT_EQ(got.status().code(), ERAR_EREAD);
}

// A failure mid-stream ends the solid run, but a fresh stream decodes on the same decoder.
TEST(Rar20Decoder, FreshStreamAfterFailure) {
  std::unique_ptr<RawDecoder> decoder = MakeDecoder();
  // Empty input for a 10-byte entry fails first.
  ASSERT_FALSE(DecodeEntry(*decoder, {}, 10, false).ok());
  Rar20StreamWriter writer;
  writer.Tables(false, Rar20StreamWriter::CompleteLzLengths(), false);
  for (char c : std::string("hello")) writer.Literal(static_cast<uint8_t>(c));
  // The entry is non-solid, so the decoder starts over despite the earlier failure.
  Result<std::vector<uint8_t>> bytes = DecodeEntry(*decoder, writer.Finish(), 5, false);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "hello");
}

}  // namespace
}  // namespace orvelle::engine::decode_test

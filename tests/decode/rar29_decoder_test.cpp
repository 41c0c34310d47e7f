// The RAR 2.9 codec against real archives of the corpus and against hand-built streams for the cases
// real archives rarely show: solid continuation, unknown sizes, and damaged or hostile input.
#include "rar29/rar29_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "checksums.h"
#include "corpus.h"
#include "rar29/rar29_filters.h"
#include "rar29_stream_writer.h"
#include "rar4_test_container.h"

namespace orvelle::engine::decode_test {
namespace {

std::unique_ptr<RawDecoder> MakeDecoder(uint64_t dictionary, std::optional<uint64_t> stream_size) {
  DecoderSettings settings;
  settings.codec = Codec::Rar29;
  settings.dictionary_bytes = dictionary;
  settings.stream_unpacked_bytes = stream_size;
  auto decoder = CreateRar29Decoder(settings);
  EXPECT_TRUE(decoder.ok());
  return decoder.ok() ? std::move(*decoder) : nullptr;
}

struct Decoded {
  int code = 0;
  std::vector<uint8_t> bytes;
};

// The outcome of the shared decoding loop as a code and the bytes, the form these tests compare.
Decoded Decode(RawDecoder& decoder, std::vector<uint8_t> packed, std::optional<uint64_t> size, bool solid,
               size_t block = kMaxDecodeBlock) {
  Result<std::vector<uint8_t>> bytes = DecodeEntry(decoder, std::move(packed), size, solid, block);
  if (!bytes.ok()) return {bytes.status().code(), {}};
  return {0, std::move(*bytes)};
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// ---- Real archives ------------------------------------------------------------------------------

struct CorpusCase {
  const char* archive;
  bool services;  // also decode the compressed service blocks (archive and file comments)
};

class Rar29CorpusTest : public testing::TestWithParam<CorpusCase> {};

TEST_P(Rar29CorpusTest, EveryCompressedStreamMatchesItsChecksum) {
  if (!test_support::CorpusPresent()) GTEST_SKIP() << "no corpus beside the checkout";
  std::vector<Rar4TestEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadRar4Entries({test_support::CorpusArchive(GetParam().archive)}, &entries, &error, GetParam().services))
      << error;
  uint64_t stream_size = 0;
  for (const Rar4TestEntry& entry : entries) stream_size += entry.unpacked_size;
  int decoded = 0;
  std::unique_ptr<RawDecoder> decoder;
  for (const Rar4TestEntry& entry : entries) {
    if (entry.directory || entry.method == 0x30 || (entry.version != 29 && entry.version != 36)) continue;
    // Service blocks are streams of their own; files continue the archive's solid stream.
    const bool solid = entry.solid && !entry.service && decoder != nullptr;
    if (!solid) decoder = MakeDecoder(entry.dictionary_bytes, stream_size);
    ASSERT_NE(decoder, nullptr);
    const Decoded out = Decode(*decoder, entry.packed, entry.unpacked_size, solid);
    EXPECT_EQ(out.code, 0) << entry.name;
    EXPECT_EQ(out.bytes.size(), entry.unpacked_size) << entry.name;
    EXPECT_EQ(test_support::Crc32Of(out.bytes), entry.crc) << entry.name;
    ++decoded;
  }
  EXPECT_GT(decoded, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Rar29CorpusTest,
                         testing::Values(CorpusCase{"rar3-solid.rar", false}, CorpusCase{"unicode.rar", false},
                                         CorpusCase{"rar3-comment-plain.rar", true},
                                         CorpusCase{"rar3-comment-psw.rar", true}));

// The solid corpus archive decoded in tiny blocks: a filter's output and the window's wrap are handed
// out across many reads.
TEST(Rar29Decoder, SmallReadBlocksGiveTheSameBytes) {
  if (!test_support::CorpusPresent()) GTEST_SKIP() << "no corpus beside the checkout";
  std::vector<Rar4TestEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadRar4Entries({test_support::CorpusArchive("rar3-solid.rar")}, &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 2u);
  auto decoder = MakeDecoder(entries[0].dictionary_bytes, std::nullopt);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Decoded out = Decode(*decoder, entries[i].packed, entries[i].unpacked_size, i > 0, 7);
    ASSERT_EQ(out.code, 0);
    EXPECT_EQ(test_support::Crc32Of(out.bytes), entries[i].crc);
  }
}

// ---- Hand-built streams -------------------------------------------------------------------------

TEST(Rar29Decoder, LiteralsAndOverlappingMatch) {
  Rar29StreamWriter w;
  w.WriteTables();
  for (char c : std::string("abc")) w.Literal(static_cast<uint8_t>(c));
  w.Match(10, 3);  // "abcabcabca": overlaps its own output
  w.Symbol(258);   // the last match again
  w.Match(4, 2);   // "abab" from distance 2
  w.EndOfFile(false);
  auto decoder = MakeDecoder(64 * 1024, std::nullopt);
  const Decoded out = Decode(*decoder, w.bytes(), 27, false);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), "abcabcabcabcabcabcabcababab");
}

TEST(Rar29Decoder, UnknownSizeEndsAtTheEndOfFileCode) {
  Rar29StreamWriter w;
  w.WriteTables();
  for (char c : std::string("hello")) w.Literal(static_cast<uint8_t>(c));
  w.EndOfFile(false);
  w.Bits(0xFFFF, 16);  // bytes after the end are not read as data
  auto decoder = MakeDecoder(64 * 1024, std::nullopt);
  const Decoded out = Decode(*decoder, w.bytes(), std::nullopt, false);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.bytes, Bytes("hello"));
}

TEST(Rar29Decoder, DistantMatchGetsItsLengthBonus) {
  // A distance of 0x2000 or more adds one to the coded length.
  Rar29StreamWriter w;
  w.WriteTables();
  std::vector<uint8_t> expected;
  for (int i = 0; i < 0x2000; ++i) {
    const auto byte = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    w.Literal(byte);
    expected.push_back(byte);
  }
  w.Match(5, 0x2000);  // coded 5, copies 6
  for (int i = 0; i < 6; ++i) expected.push_back(expected[expected.size() - 0x2000]);
  w.EndOfFile(false);
  auto decoder = MakeDecoder(64 * 1024, std::nullopt);
  const Decoded out = Decode(*decoder, w.bytes(), std::nullopt, false);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.bytes, expected);
}

TEST(Rar29Decoder, SolidEntriesShareWindowAndTables) {
  // First entry ends saying "no new tables": the second starts with symbols straight away and copies
  // from the first entry's bytes.
  Rar29StreamWriter first;
  first.WriteTables();
  for (char c : std::string("solid")) first.Literal(static_cast<uint8_t>(c));
  first.EndOfFile(false);
  Rar29StreamWriter second;
  second.Match(5, 5);
  second.Literal('!');
  second.EndOfFile(true);
  // The third starts with tables, as the second's end code announced.
  Rar29StreamWriter third;
  third.WriteTables();
  third.Match(3, 6);
  third.EndOfFile(false);

  auto decoder = MakeDecoder(64 * 1024, 14);
  Decoded out = Decode(*decoder, first.bytes(), 5, false);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.bytes, Bytes("solid"));
  out = Decode(*decoder, second.bytes(), 6, true);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.bytes, Bytes("solid!"));
  out = Decode(*decoder, third.bytes(), 3, true);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.bytes, Bytes("sol"));
}

TEST(Rar29Decoder, NewTablesInsideAnEntry) {
  Rar29StreamWriter w;
  w.WriteTables();
  w.Literal('x');
  w.NewTablesCode();
  w.WriteTables();
  w.Match(3, 1);
  w.EndOfFile(false);
  auto decoder = MakeDecoder(64 * 1024, std::nullopt);
  const Decoded out = Decode(*decoder, w.bytes(), std::nullopt, false);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.bytes, Bytes("xxxx"));
}

// Each damaged or hostile stream fails with ERAR_BAD_DATA, and the decoder refuses to continue the
// solid stream afterwards.
struct BadStream {
  const char* name;
  std::vector<uint8_t> (*build)();
  std::optional<uint64_t> size;
};

std::vector<uint8_t> OverSubscribedPrecode() {
  Rar29StreamWriter w;
  w.Bit(0);
  w.Bit(0);
  for (int i = 0; i < 20; ++i) w.Bits(1, 4);  // twenty 1-bit codes
  return w.bytes();
}

std::vector<uint8_t> OverSubscribedMainTable() {
  Rar29StreamWriter w;
  w.Bit(0);
  w.Bit(0);
  for (int i = 0; i < 20; ++i) w.Bits(5, 4);
  for (int i = 0; i < 404; ++i) w.Bits(1, 5);  // every symbol 1 bit long
  return w.bytes();
}

std::vector<uint8_t> RepeatBeforeAnyLength() {
  Rar29StreamWriter w;
  w.Bit(0);
  w.Bit(0);
  for (int i = 0; i < 20; ++i) w.Bits(5, 4);
  w.Bits(16, 5);  // "repeat the previous length" as the very first length (precode symbols are 5 bits)
  w.Bits(0, 3);
  return w.bytes();
}

std::vector<uint8_t> DistanceBeforeStreamStart() {
  Rar29StreamWriter w;
  w.WriteTables();
  w.Literal('a');
  w.Match(4, 2);
  w.EndOfFile(false);
  return w.bytes();
}

std::vector<uint8_t> RepeatedDistanceNeverSet() {
  Rar29StreamWriter w;
  w.WriteTables();
  w.Literal('a');
  w.Symbol(259);  // old distance 0: there is none yet
  w.LengthSymbol(0);
  w.EndOfFile(false);
  return w.bytes();
}

std::vector<uint8_t> TruncatedAfterTables() {
  Rar29StreamWriter w;
  w.WriteTables();
  w.Literal('a');
  return w.bytes();
}

std::vector<uint8_t> EndsBeforeDeclaredSize() {
  Rar29StreamWriter w;
  w.WriteTables();
  w.Literal('a');
  w.EndOfFile(false);
  return w.bytes();
}

std::vector<uint8_t> UnknownFilterProgram() {
  // A new program (number 1 after a reset) of 3 bytes whose XOR check holds: not a standard filter.
  Rar29StreamWriter record;
  record.Bits(0, 2);  // program number 0 + 1 = 1 in the 4-bit form
  record.Bits(1, 4);
  record.Bits(0, 2);  // block start 0
  record.Bits(0, 4);
  record.Bits(0, 2);  // block length 4
  record.Bits(4, 4);
  record.Bits(0, 2);  // program size 3
  record.Bits(3, 4);
  record.Bits(0x03, 8);
  record.Bits(0x01, 8);
  record.Bits(0x02, 8);
  Rar29StreamWriter w;
  w.WriteTables();
  w.FilterRecord(0x80 | 0x20 | static_cast<uint8_t>(record.bytes().size() - 1), record.bytes());
  for (int i = 0; i < 8; ++i) w.Literal('z');
  w.EndOfFile(false);
  return w.bytes();
}

std::vector<uint8_t> FilterOfMissingProgram() {
  Rar29StreamWriter record;
  record.Bits(0, 2);  // program number 5 - 1: no such program
  record.Bits(5, 4);
  record.Bits(0, 2);
  record.Bits(0, 4);
  Rar29StreamWriter w;
  w.WriteTables();
  w.FilterRecord(0x80 | static_cast<uint8_t>(record.bytes().size() - 1), record.bytes());
  w.EndOfFile(false);
  return w.bytes();
}

std::vector<uint8_t> PpmdWithoutModel() {
  Rar29StreamWriter w;
  w.Bit(1);      // PPMd block
  w.Bits(0, 7);  // no "new model" flag, but there is no model to continue
  w.Bits(0, 32);
  return w.bytes();
}

std::vector<uint8_t> PpmdOrderOne() {
  Rar29StreamWriter w;
  w.Bit(1);
  w.Bits(0x20, 7);  // new model of order 1: not a model
  w.Bits(0, 8);
  w.Bits(0, 32);
  return w.bytes();
}

std::vector<uint8_t> Empty() { return {}; }

class Rar29BadStreamTest : public testing::TestWithParam<BadStream> {};

TEST_P(Rar29BadStreamTest, FailsWithBadData) {
  auto decoder = MakeDecoder(64 * 1024, std::nullopt);
  const Decoded out = Decode(*decoder, GetParam().build(), GetParam().size, false);
  EXPECT_EQ(out.code, ERAR_BAD_DATA);
  const Status next = decoder->BeginEntry(MemorySource({}), 1, true);
  EXPECT_EQ(next.code(), ERAR_BAD_DATA);
  // A new, non-solid stream starts afresh.
  Rar29StreamWriter w;
  w.WriteTables();
  w.Literal('k');
  w.EndOfFile(false);
  const Decoded fresh = Decode(*decoder, w.bytes(), 1, false);
  EXPECT_EQ(fresh.code, 0);
  EXPECT_EQ(fresh.bytes, Bytes("k"));
}

INSTANTIATE_TEST_SUITE_P(Hostile, Rar29BadStreamTest,
                         testing::Values(BadStream{"OverSubscribedPrecode", OverSubscribedPrecode, 10},
                                         BadStream{"OverSubscribedMainTable", OverSubscribedMainTable, 10},
                                         BadStream{"RepeatBeforeAnyLength", RepeatBeforeAnyLength, 10},
                                         BadStream{"DistanceBeforeStreamStart", DistanceBeforeStreamStart, 5},
                                         BadStream{"RepeatedDistanceNeverSet", RepeatedDistanceNeverSet, std::nullopt},
                                         BadStream{"TruncatedAfterTables", TruncatedAfterTables, 100},
                                         BadStream{"TruncatedUnknownSize", TruncatedAfterTables, std::nullopt},
                                         BadStream{"EndsBeforeDeclaredSize", EndsBeforeDeclaredSize, 2},
                                         BadStream{"UnknownFilterProgram", UnknownFilterProgram, 8},
                                         BadStream{"FilterOfMissingProgram", FilterOfMissingProgram, std::nullopt},
                                         BadStream{"PpmdWithoutModel", PpmdWithoutModel, 4},
                                         BadStream{"PpmdOrderOne", PpmdOrderOne, 4}, BadStream{"EmptyInput", Empty, 1}),
                         [](const testing::TestParamInfo<BadStream>& info) { return std::string(info.param.name); });

TEST(Rar29Decoder, EmptyEntryNeedsNoInput) {
  auto decoder = MakeDecoder(64 * 1024, 0);
  const Decoded out = Decode(*decoder, {}, 0, false);
  EXPECT_EQ(out.code, 0);
  EXPECT_TRUE(out.bytes.empty());
}

TEST(Rar29Decoder, WindowStaysWithinTheStreamSize) {
  // A tiny stream with a 4 MiB dictionary still decodes, and matches reach the whole stream.
  Rar29StreamWriter w;
  w.WriteTables();
  for (char c : std::string("0123456789")) w.Literal(static_cast<uint8_t>(c));
  w.Match(10, 10);
  w.EndOfFile(false);
  auto decoder = MakeDecoder(4u << 20, 20);
  const Decoded out = Decode(*decoder, w.bytes(), 20, false);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.bytes, Bytes("01234567890123456789"));
}

// ---- The filters' native kernels ----------------------------------------------------------------

TEST(Rar29Filters, E8RestoresRelativeCalls) {
  // The archiver stored absolute targets; at file offset 0x100 a call at byte 0 targets 0x200.
  std::vector<uint8_t> data = {0xE8, 0x05, 0x02, 0x00, 0x00, 0x90, 0xE9, 0x10, 0x00, 0x00, 0x00, 0x90};
  rar29::FilterParams params;
  params.kind = rar29::FilterKind::E8E9;
  params.length = static_cast<uint32_t>(data.size());
  params.file_offset = 0x100;
  std::vector<uint8_t> scratch(data.size());
  Result<uint8_t*> out = rar29::RunFilter(params, data.data(), scratch.data());
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(*out, data.data());
  // 0x205 - (0x100 + 1) = 0x104; 0x10 - (0x100 + 7) is negative: 0x10 - 0x107 = -0xF7.
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 5), (std::vector<uint8_t>{0xE8, 0x04, 0x01, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 6, data.begin() + 11),
            (std::vector<uint8_t>{0xE9, 0x09, 0xFF, 0xFF, 0xFF}));

  // The plain E8 filter leaves E9 alone.
  std::vector<uint8_t> jump = {0xE9, 0x10, 0x00, 0x00, 0x00, 0x90};
  params.kind = rar29::FilterKind::E8;
  params.length = static_cast<uint32_t>(jump.size());
  static_cast<void>(rar29::RunFilter(params, jump.data(), scratch.data()));
  EXPECT_EQ(jump[1], 0x10);
}

TEST(Rar29Filters, DeltaUndoesPerChannelDifferences) {
  // Two channels of three bytes each, stored channel after channel as negated differences.
  const std::vector<uint8_t> original = {10, 100, 12, 90, 15, 80};
  std::vector<uint8_t> stored;
  for (size_t channel = 0; channel < 2; ++channel) {
    uint8_t previous = 0;
    for (size_t i = channel; i < original.size(); i += 2) {
      stored.push_back(static_cast<uint8_t>(previous - original[i]));
      previous = original[i];
    }
  }
  std::vector<uint8_t> scratch(stored.size());
  rar29::FilterParams params;
  params.kind = rar29::FilterKind::Delta;
  params.length = static_cast<uint32_t>(stored.size());
  params.r0 = 2;
  Result<uint8_t*> out = rar29::RunFilter(params, stored.data(), scratch.data());
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(*out, scratch.data());
  EXPECT_EQ(scratch, original);
}

TEST(Rar29Filters, ItaniumAdjustsBranchTargets) {
  // Template 0x10 has a branch in slot 2; opcode 5 there carries a 20-bit target in bundles.
  std::vector<uint8_t> bundle(32, 0);
  bundle[0] = 0x10;
  const unsigned slot_start = 2 * 41 + 5;
  auto set_bits = [&](unsigned pos, unsigned count, uint32_t value) {
    for (unsigned i = 0; i < count; ++i) {
      const unsigned at = pos + i;
      if ((value >> i) & 1u) bundle[at / 8] |= static_cast<uint8_t>(1u << (at % 8));
    }
  };
  set_bits(slot_start + 37, 4, 5);
  set_bits(slot_start + 13, 20, 0x123);
  rar29::FilterParams params;
  params.kind = rar29::FilterKind::Itanium;
  params.length = static_cast<uint32_t>(bundle.size());
  params.file_offset = 0x30;  // three bundles in
  std::vector<uint8_t> scratch(bundle.size());
  static_cast<void>(rar29::RunFilter(params, bundle.data(), scratch.data()));
  uint32_t target = 0;
  for (unsigned i = 0; i < 20; ++i) {
    const unsigned at = slot_start + 13 + i;
    target |= static_cast<uint32_t>((bundle[at / 8] >> (at % 8)) & 1u) << i;
  }
  EXPECT_EQ(target, 0x120u);
}

TEST(Rar29Filters, NonsenseParametersAreRefused) {
  std::vector<uint8_t> data(64);
  std::vector<uint8_t> scratch(64);
  struct Case {
    rar29::FilterKind kind;
    uint32_t length;
    uint32_t r0;
    uint32_t r1;
  };
  for (const Case& c :
       {Case{rar29::FilterKind::Delta, 64, 0, 0}, Case{rar29::FilterKind::Audio, 64, 0, 0},
        Case{rar29::FilterKind::Rgb, 64, 3, 0}, Case{rar29::FilterKind::Rgb, 64, 30, 3},
        Case{rar29::FilterKind::Delta, rar29::kFilterMaxBlock, 1, 0},
        Case{rar29::FilterKind::E8, rar29::kFilterMaxBlock + 1, 0, 0}, Case{rar29::FilterKind::Unknown, 64, 0, 0}}) {
    rar29::FilterParams params;
    params.kind = c.kind;
    params.length = c.length;
    params.r0 = c.r0;
    params.r1 = c.r1;
    EXPECT_EQ(rar29::RunFilter(params, data.data(), scratch.data()).status().code(), ERAR_BAD_DATA)
        << static_cast<int>(c.kind);
  }
}

TEST(Rar29Filters, OnlyTheStandardProgramsAreKnown) {
  const std::vector<uint8_t> checked = {0x03, 0x01, 0x02};  // XOR check holds, CRC is no standard one
  EXPECT_EQ(rar29::IdentifyFilterProgram(checked.data(), checked.size()), rar29::FilterKind::Unknown);
  const std::vector<uint8_t> unchecked = {0x00, 0x01, 0x02};
  EXPECT_EQ(rar29::IdentifyFilterProgram(unchecked.data(), unchecked.size()), rar29::FilterKind::Unknown);
  EXPECT_EQ(rar29::IdentifyFilterProgram(nullptr, 0), rar29::FilterKind::Unknown);
}

}  // namespace
}  // namespace orvelle::engine::decode_test

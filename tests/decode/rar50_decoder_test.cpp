// The RAR5 decoder: every compressed RAR5 entry of the corpus decodes to its reference bytes, and
// streams written by hand for the cases an archiver never makes decode right or fail with 12.
#include "decode/rar50/rar50_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "checksums.h"
#include "corpus.h"
#include "corpus_reference.h"
#include "rar5_packed_entries.h"
#include "rar5_stream_writer.h"

namespace orvelle::engine::decode_test {
namespace {

// Reads an entry to its end in blocks of block_bytes; the code that stopped it, 0 at the end.
int ReadAll(RawDecoder& decoder, std::vector<unsigned char>* out, size_t block_bytes = 64 * 1024) {
  // Reads in blocks of block_bytes, so a size of 1 makes the decoder stop and resume after every
  // byte. Any bytes read before a failure stay in `out`.
  std::vector<unsigned char> block(block_bytes);
  for (;;) {
    // A zero count means the entry ended cleanly, so the function returns 0. An error returns its
    // status code, which lets callers compare against ERAR_* values directly.
    Result<size_t> got = decoder.Read(block.data(), block.size());
    if (!got.ok()) return got.status().code();
    if (*got == 0) return 0;
    out->insert(out->end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

// The settings carry the codec, the dictionary and the stream's total unpacked size, which may be
// unknown. A failed creation is recorded by EXPECT_TRUE and yields nullptr, so callers can
// ASSERT_NE on the result and stop that test.
std::unique_ptr<RawDecoder> MakeDecoder(Codec codec, uint64_t dictionary, std::optional<uint64_t> stream_bytes) {
  DecoderSettings settings;
  settings.codec = codec;
  settings.dictionary_bytes = dictionary;
  settings.stream_unpacked_bytes = stream_bytes;
  Result<std::unique_ptr<RawDecoder>> made = CreateRar50Decoder(settings);
  EXPECT_TRUE(made.ok());
  return made.ok() ? std::move(*made) : nullptr;
}

// --- The corpus ------------------------------------------------------------------------------------

struct CorpusStream {
  std::string archive;
  std::vector<std::string> volumes;
};

// Groups the corpus's "rar5-*.rar" files into one set per archive. A volume named
// "rar5-x.part2.rar" is keyed by its stem plus ".part1.rar", so it lands in the same set as
// "rar5-x.part1.rar".
std::vector<CorpusStream> CorpusRar5Archives() {
  std::vector<CorpusStream> streams;
  const std::string dir = test_support::CorpusDir();
  // With no corpus beside the checkout the list is empty, and the corpus test skips itself.
  if (dir.empty()) return streams;
  std::map<std::string, std::vector<std::string>> sets;
  for (const auto& item : std::filesystem::directory_iterator(std::filesystem::path(dir) / "rar")) {
    const std::string name = item.path().filename().string();
    if (name.rfind("rar5-", 0) != 0 || item.path().extension() != ".rar") continue;
    const size_t part = name.find(".part");
    sets[part == std::string::npos ? name : name.substr(0, part) + ".part1.rar"].push_back(item.path().string());
  }
  // Volumes are sorted by their full paths before being handed to ReadRar5PackedEntries, which
  // joins split entries in the order given.
  for (auto& [name, volumes] : sets) {
    std::sort(volumes.begin(), volumes.end());
    streams.push_back({name, volumes});
  }
  return streams;
}

// Keeps only entries that carry a compressed RAR5 or RAR7 stream. Directories, encrypted entries,
// redirects and stored entries (method 0) are skipped.
bool Decodable(const ArchiveEntry& header) {
  return !header.directory && !header.encrypted && header.redirect_type == 0 && header.method != 0 &&
         (header.codec == Codec::Rar50 || header.codec == Codec::Rar70);
}

// Checks the bytes against the header's CRC32 and the reference listing's SHA-256 (whichever exist);
// false when neither does.
bool CheckEntry(const std::optional<ReferenceArchive>& reference, const ArchiveEntry& header,
                const std::vector<unsigned char>& bytes, std::string* why) {
  // `checked` records whether any checksum was compared. A mismatch sets `why`, and the caller
  // passes `why` in empty, so an empty `why` on return means every available checksum matched.
  bool checked = false;
  if (header.hash_kind == HashKind::Crc32) {
    checked = true;
    if (test_support::Crc32Of(bytes) != header.crc32) *why = "CRC32 differs";
  }
  // Every reference entry with the same name and a SHA-256 is compared; with several matches, the
  // last mismatch decides the message.
  if (reference) {
    for (const ReferenceEntry& entry : reference->entries) {
      if (entry.name == header.name && !entry.sha256.empty()) {
        checked = true;
        if (test_support::Sha256Hex(bytes) != entry.sha256) *why = "SHA-256 differs";
      }
    }
  }
  if (!checked) *why = "no checksum to compare with";
  return why->empty();
}

// Decodes each decodable corpus entry six times over: three read sizes, each with the unpacked
// size known and unknown. Solid runs are decoded in archive order through one decoder.
TEST(Rar50CorpusTest, EveryCompressedEntryDecodesToItsReference) {
  const std::vector<CorpusStream> archives = CorpusRar5Archives();
  if (archives.empty()) GTEST_SKIP() << "no corpus beside the checkout";
  int decoded = 0;
  for (const CorpusStream& archive : archives) {
    std::vector<PackedEntry> entries;
    ASSERT_TRUE(ReadRar5PackedEntries(archive.volumes, &entries)) << archive.archive;
    const std::optional<ReferenceArchive> reference = LoadCorpusArchive(archive.archive);
    // Read sizes that split blocks, symbols and filters everywhere; unknown size decodes to the stream's end.
    for (const size_t block_bytes : {size_t{1} << 20, size_t{4093}, size_t{1}}) {
      for (const bool size_known : {true, false}) {
        // The decoder is created anew for each block size and each size mode, so a solid chain
        // always starts from a fresh window.
        std::unique_ptr<RawDecoder> decoder;
        for (const PackedEntry& entry : entries) {
          if (!Decodable(entry.header)) continue;
          // Skips entries over 1 MiB at one-byte reads to keep the run time bounded.
          if (block_bytes == 1 && entry.header.unpacked_size > (1 << 20)) continue;
          // An entry is decoded as solid only if it is solid and a decoder already exists. The
          // first decodable entry of a solid archive therefore starts a new stream.
          const bool solid = entry.header.solid && decoder != nullptr;
          if (!solid) {
            uint64_t stream_bytes = 0;
            // The window bound is the sum of all entries' unpacked sizes, including skipped ones,
            // so it is never smaller than the solid stream.
            for (const PackedEntry& other : entries) stream_bytes += other.header.unpacked_size;
            decoder = MakeDecoder(entry.header.codec, entry.header.dictionary_bytes, stream_bytes);
            ASSERT_NE(decoder, nullptr);
          }
          std::optional<uint64_t> size;
          if (size_known) size = entry.header.unpacked_size;
          ASSERT_EQ(decoder->BeginEntry(SourceOf(entry.packed), size, solid), kOk);
          std::vector<unsigned char> bytes;
          ASSERT_EQ(ReadAll(*decoder, &bytes, block_bytes), 0) << archive.archive << " " << entry.header.name;
          std::string why;
          EXPECT_TRUE(CheckEntry(reference, entry.header, bytes, &why))
              << archive.archive << " " << entry.header.name << ": " << why << " (read " << block_bytes << ")";
          ++decoded;
        }
      }
    }
  }
  // Guards against a corpus that has files but no decodable RAR5 entry, which would otherwise pass
  // vacuously.
  EXPECT_GT(decoded, 0);
}

// --- Streams written by hand -----------------------------------------------------------------------

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct Decoded {
  int result = 0;
  std::vector<unsigned char> bytes;
};

// Decodes one non-solid stream in 5-byte reads. The declared size also bounds the window. If the
// decoder cannot be created, the result stays 0 with no bytes, and the failure is left to
// MakeDecoder's EXPECT.
Decoded DecodeOne(const std::vector<uint8_t>& stream, std::optional<uint64_t> size, Codec codec = Codec::Rar50,
                  uint64_t dictionary = 128 * 1024) {
  Decoded decoded;
  std::unique_ptr<RawDecoder> decoder = MakeDecoder(codec, dictionary, size);
  if (!decoder) return decoded;
  Status begun = decoder->BeginEntry(SourceOf({stream.begin(), stream.end()}), size, false);
  decoded.result = begun.ok() ? ReadAll(*decoder, &decoded.bytes, 5) : begun.code();
  return decoded;
}

// Trace: "abc" plus Match(7,3) gives "abcabca", then 'x'. Each of the next two repeats copies the
// last three bytes, "cax", and Match(2,1) gives "xx". After 'y', RepeatDistance(1,4) takes the
// second distance in the history, 3, and copies "xxyx".
TEST(Rar50StreamTest, LiteralsMatchesAndRepeatsDecode) {
  Rar5StreamWriter w;
  w.Tables();
  for (char c : std::string("abc")) w.Literal(static_cast<uint8_t>(c));
  w.Match(7, 3);             // abcabca
  w.Literal('x');
  w.RepeatDistance(0, 3);    // distance 3 again: cax
  w.RepeatLast();            // length 3, distance 3: cax
  w.Match(2, 1);             // xx
  w.Literal('y');
  w.RepeatDistance(1, 4);    // the distance before, 3: xxyx
  // The first block is not last and carries tables. The second block is last without tables, so
  // '!' must decode with the first block's codes.
  w.EndBlock(false, true);
  w.Literal('!');            // a block without tables keeps the previous ones
  w.EndBlock(true, false);
  // Decoded first with the size unknown, so the stream's own last-block flag ends it. The second
  // pass, with the exact size, must give the same bytes.
  const Decoded known = DecodeOne(w.bytes(), std::nullopt);
  ASSERT_EQ(known.result, 0);
  EXPECT_EQ(std::string(known.bytes.begin(), known.bytes.end()), "abcabcabcaxcaxcaxxxyxxyx!");
  const Decoded sized = DecodeOne(w.bytes(), known.bytes.size());
  EXPECT_EQ(sized.result, 0);
  EXPECT_EQ(sized.bytes, known.bytes);
}

TEST(Rar50StreamTest, FarDistancesTakeTheirLengthBonus) {
  Rar5StreamWriter w;
  w.Tables();
  std::string text;
  // 0x3000 literals from a byte pattern that seldom repeats. That puts a distance of 0x2100 inside
  // the output, and a wrong copy shows up in the comparison.
  for (int i = 0; i < 0x3000; ++i) {
    const uint8_t byte = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    w.Literal(byte);
    text += static_cast<char>(byte);
  }
  w.Match(10, 0x2100);  // two bonus points: coded as 8
  text += text.substr(text.size() - 0x2100, 10);
  w.Match(5, 0x101);
  text += text.substr(text.size() - 0x101, 5);
  w.EndBlock(true, true);
  const Decoded decoded = DecodeOne(w.bytes(), text.size());
  ASSERT_EQ(decoded.result, 0);
  EXPECT_EQ(std::string(decoded.bytes.begin(), decoded.bytes.end()), text);
}

TEST(Rar50StreamTest, FiltersAreUndoneWhenTheOutputReachesThem) {
  struct Case {
    const char* what;
    unsigned type;
    unsigned channels;
    std::vector<unsigned char> coded;
    std::vector<unsigned char> plain;
  };
  // Each case places one filter over the coded bytes between '<' and '>'. The filter range starts
  // one byte into the entry, right after '<'.
  const Case cases[] = {
      // Two channels stored one after the other as negated running differences: 1,2,3 and 10,20.
      {"delta", 0, 2, {0xFF, 0xFF, 0xFF, 0xF6, 0xF6}, {1, 0x0A, 2, 0x14, 3}},
      // The range starts at the entry's byte 1, so the CALL's operand lies at 4: absolute 0x10 was
      // stored relative to it.
      {"e8", 1, 0, {0x90, 0x90, 0xE8, 0x10, 0, 0, 0, 0x90}, {0x90, 0x90, 0xE8, 0x0C, 0, 0, 0, 0x90}},
      {"e8 leaves e9", 1, 0, {0xE9, 0x10, 0, 0, 0, 0x90}, {0xE9, 0x10, 0, 0, 0, 0x90}},
      {"e8e9", 2, 0, {0xE9, 0x10, 0, 0, 0, 0x90}, {0xE9, 0x0E, 0, 0, 0, 0x90}},
      // A BL at the entry's byte 5, word 1: its target was stored with the word index added.
      {"arm", 3, 0, {0, 0, 0, 0, 5, 0, 0, 0xEB}, {0, 0, 0, 0, 4, 0, 0, 0xEB}},
      {"empty range", 1, 0, {}, {}},
  };
  for (const Case& c : cases) {
    Rar5StreamWriter w;
    w.Tables();
    w.Literal('<');
    // The first argument is 0, so the filter starts at the current output position and covers
    // exactly the coded bytes.
    w.Filter(0, static_cast<uint32_t>(c.coded.size()), c.type, c.channels);
    for (unsigned char byte : c.coded) w.Literal(byte);
    w.Literal('>');
    w.EndBlock(true, true);
    std::vector<unsigned char> expected{'<'};
    expected.insert(expected.end(), c.plain.begin(), c.plain.end());
    expected.push_back('>');
    const Decoded decoded = DecodeOne(w.bytes(), expected.size());
    EXPECT_EQ(decoded.result, 0) << c.what;
    EXPECT_EQ(decoded.bytes, expected) << c.what;
  }
}

// Each stream is malformed in one way, and every one must fail with ERAR_BAD_DATA rather than
// succeed or report another code.
TEST(Rar50StreamTest, DamagedStreamsGiveBadData) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    std::optional<uint64_t> size;
    Codec codec = Codec::Rar50;
  };
  std::vector<Case> cases;
  // `stream` runs a body on a fresh writer, then closes the block with the given last and tables
  // flags.
  auto stream = [](auto&& body, bool last = true, bool tables = true) {
    Rar5StreamWriter w;
    body(w);
    w.EndBlock(last, tables);
    return w.bytes();
  };
  auto abc = [](Rar5StreamWriter& w) {
    w.Tables();
    w.Literal('a');
    w.Literal('b');
    w.Literal('c');
  };
  cases.push_back({"level code over-subscribed", stream([](Rar5StreamWriter& w) { w.Tables(9, 1); }),
                   std::nullopt});
  cases.push_back({"main code over-subscribed", stream([](Rar5StreamWriter& w) { w.Tables(1); w.Literal(1); }), 1});
  cases.push_back({"unused main code", stream([](Rar5StreamWriter& w) { w.Tables(9); w.Bits(400, 9); }), 1});
  cases.push_back({"repeat before any length", stream([](Rar5StreamWriter& w) {
                     for (int i = 0; i < 20; ++i) w.Bits(5, 4);
                     w.Bits(16, 5);
                     w.Bits(0, 3);
                   }), 1});
  cases.push_back({"no tables in the first block", stream([](Rar5StreamWriter& w) { w.Bits(0, 16); }, true, false), 1});
  // Only three bytes exist when the match asks for distance 4.
  cases.push_back({"distance before the stream's start", stream([&](Rar5StreamWriter& w) { abc(w); w.Match(3, 4); }), 6});
  // RepeatDistance(2, …) uses a history slot that no match has filled yet.
  cases.push_back({"repeat distance never set", stream([&](Rar5StreamWriter& w) { abc(w); w.RepeatDistance(2, 3); }), 6});
  // 3 bytes plus a 4-byte match is 7, over the declared 5.
  cases.push_back({"match past the declared size", stream([&](Rar5StreamWriter& w) { abc(w); w.Match(4, 3); }), 5});
  // Three bytes are written, but four are declared.
  cases.push_back({"stream ends before the declared size", stream(abc), 4});
  // An 8-byte filter starting at output byte 3 ends at 11, past the declared 6.
  cases.push_back({"filter past the declared size", stream([&](Rar5StreamWriter& w) { abc(w); w.Filter(0, 8, 1); }), 6});
  cases.push_back({"filter of an unknown type", stream([&](Rar5StreamWriter& w) { abc(w); w.Filter(0, 4, 5); }), 6});
  cases.push_back({"filter longer than allowed", stream([&](Rar5StreamWriter& w) { abc(w); w.Filter(0, 0x400001, 1); }),
                   std::nullopt});
  cases.push_back({"overlapping filters", stream([&](Rar5StreamWriter& w) {
                     abc(w);
                     w.Filter(0, 8, 1);
                     w.Filter(4, 8, 1);
                   }), 20});
  cases.push_back({"more pending filters than allowed", stream([&](Rar5StreamWriter& w) {
                     abc(w);
                     // 8193 zero-length filters are queued before any output reaches them.
                     for (int i = 0; i <= 8192; ++i) w.Filter(0, 0, 1);
                     w.Literal('d');
                   }), 4});
  cases.push_back({"symbol running past its block", stream([&](Rar5StreamWriter& w) { abc(w); w.Bits(0x61, 4); }), std::nullopt});
  {
    std::vector<uint8_t> bad_check = stream(abc);
    // Flips one bit of the block header's check byte, leaving everything else intact.
    bad_check[1] ^= 1;
    cases.push_back({"block check byte wrong", bad_check, 3});
    std::vector<uint8_t> four_size_bytes = stream(abc);
    four_size_bytes[0] |= 0x18;
    cases.push_back({"block size of four bytes", four_size_bytes, 3});
    std::vector<uint8_t> cut = stream(abc);
    // Dropping the last byte must fail both with the size declared and with it unknown.
    cut.resize(cut.size() - 1);
    cases.push_back({"block cut short", cut, 3});
    cases.push_back({"block cut short, size unknown", cut, std::nullopt});
    // The only block says more blocks follow, but the stream ends.
    std::vector<uint8_t> not_last = stream(abc, false);
    cases.push_back({"no last block", not_last, std::nullopt});
  }
  {
    // A writer built with `true` emits RAR 7 distance codes. A distance of 2^35 is far beyond the
    // three bytes written.
    Rar5StreamWriter w(true);
    abc(w);
    w.Match(5, uint64_t{1} << 35);  // a RAR 7 distance slot beyond the 64 of RAR 5
    w.EndBlock(true, true);
    cases.push_back({"RAR 7 distance beyond the stream", w.bytes(), 6, Codec::Rar70});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeOne(c.stream, c.size, c.codec).result, ERAR_BAD_DATA) << c.what;
  }
}

TEST(Rar50StreamTest, Rar7StreamsUseTheWiderDistanceAlphabet) {
  Rar5StreamWriter w(true);
  w.Tables();
  for (char c : std::string("abcd")) w.Literal(static_cast<uint8_t>(c));
  w.Match(8, 4);
  w.EndBlock(true, true);
  // 'abcd' then Match(8,4) copies the 4-byte cycle twice over, giving 12 bytes.
  const Decoded as_rar7 = DecodeOne(w.bytes(), 12, Codec::Rar70);
  EXPECT_EQ(as_rar7.result, 0);
  EXPECT_EQ(as_rar7.bytes, Bytes("abcdabcdabcd"));
  // Read as RAR 5, the same tables are 16 lengths short and the stream falls apart.
  EXPECT_NE(DecodeOne(w.bytes(), 12, Codec::Rar50).bytes, Bytes("abcdabcdabcd"));
}

// The second entry has no tables of its own. It relies on the first entry's tables and on its five
// bytes still being in the window.
TEST(Rar50StreamTest, SolidEntriesShareWindowTablesAndDistances) {
  Rar5StreamWriter first;
  first.Tables();
  for (char c : std::string("solid")) first.Literal(static_cast<uint8_t>(c));
  first.EndBlock(true, true);
  Rar5StreamWriter second;
  // Match(5,5) copies "solid" from the first entry, and RepeatLast copies the 5 bytes just
  // written.
  second.Match(5, 5);            // the first entry's bytes
  second.RepeatLast();
  second.EndBlock(true, false);  // and its tables

  // The stream size 15 covers both entries: 5 bytes plus 10.
  std::unique_ptr<RawDecoder> decoder = MakeDecoder(Codec::Rar50, 128 * 1024, 15);
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->BeginEntry(SourceOf({first.bytes().begin(), first.bytes().end()}), 5, false), kOk);
  std::vector<unsigned char> out;
  ASSERT_EQ(ReadAll(*decoder, &out), 0);
  EXPECT_EQ(out, Bytes("solid"));
  ASSERT_EQ(decoder->BeginEntry(SourceOf({second.bytes().begin(), second.bytes().end()}), 10, true), kOk);
  out.clear();
  ASSERT_EQ(ReadAll(*decoder, &out), 0);
  EXPECT_EQ(out, Bytes("solidsolid"));

  // The same second entry on its own has nothing to refer to.
  ASSERT_EQ(decoder->BeginEntry(SourceOf({second.bytes().begin(), second.bytes().end()}), 10, false), kOk);
  out.clear();
  EXPECT_EQ(ReadAll(*decoder, &out), ERAR_BAD_DATA);
  // After that failure a solid continuation cannot be trusted; a fresh stream can.
  EXPECT_EQ(decoder->BeginEntry(SourceOf({second.bytes().begin(), second.bytes().end()}), 10, true),
            Status(ERAR_BAD_DATA));
  ASSERT_EQ(decoder->BeginEntry(SourceOf({first.bytes().begin(), first.bytes().end()}), 5, false), kOk);
  out.clear();
  EXPECT_EQ(ReadAll(*decoder, &out), 0);
  EXPECT_EQ(out, Bytes("solid"));
}

// A source that fails (or ends early) after its first good bytes.
class FailingSource : public ByteSource {
 public:
  FailingSource(std::vector<unsigned char> bytes, size_t good, Status failure)
      : bytes_(std::move(bytes)), good_(good), failure_(failure) {}
  uint64_t Size() const override { return bytes_.size(); }
  Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override {
    if (offset >= good_) {
      if (failure_.ok()) return size_t{0};
      return failure_;
    }
    const size_t count = std::min<size_t>(n, good_ - offset);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, static_cast<unsigned char*>(buffer));
    return count;
  }

 private:
  std::vector<unsigned char> bytes_;
  size_t good_;
  Status failure_;
};

// The stream holds two blocks of 100 literals, and the source stops exactly where the second block
// begins. The decoder expects 200 bytes but can produce only 100.
TEST(Rar50StreamTest, SourceFailuresAreReported) {
  Rar5StreamWriter w;
  w.Tables();
  for (int i = 0; i < 100; ++i) w.Literal(static_cast<uint8_t>(i));
  w.EndBlock(false, true);
  for (int i = 0; i < 100; ++i) w.Literal(static_cast<uint8_t>(i));
  w.EndBlock(true, false);
  const std::vector<unsigned char> stream(w.bytes().begin(), w.bytes().end());
  // The second block: a 3-byte header and 100 nine-bit codes in 113 bytes.
  const size_t first_block = stream.size() - 3 - 113;
  struct Case {
    const char* what;
    Status failure;
    int expected;
  };
  const Case cases[] = {
      {"read error", Status(ERAR_EREAD), ERAR_EREAD},
      {"source shorter than its size", kOk, ERAR_BAD_DATA},
  };
  for (const Case& c : cases) {
    std::unique_ptr<RawDecoder> decoder = MakeDecoder(Codec::Rar50, 128 * 1024, 200);
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->BeginEntry(std::make_shared<FailingSource>(stream, first_block, c.failure), 200, false), kOk);
    std::vector<unsigned char> out;
    EXPECT_EQ(ReadAll(*decoder, &out), c.expected) << c.what;
  }
}

// A dictionary of 2^50 bytes cannot be allocated when the stream size is unknown. When the stream
// is known to be 12 bytes, the window is capped by that size and creation succeeds.
TEST(Rar50StreamTest, WindowIsNeverLargerThanTheStreamNeeds) {
  DecoderSettings settings;
  settings.codec = Codec::Rar70;
  settings.dictionary_bytes = uint64_t{1} << 50;  // far more than any machine has
  settings.stream_unpacked_bytes = std::nullopt;
  Result<std::unique_ptr<RawDecoder>> unbounded = CreateRar50Decoder(settings);
  ASSERT_FALSE(unbounded.ok());
  EXPECT_EQ(unbounded.status(), Status(ERAR_NO_MEMORY));

  settings.stream_unpacked_bytes = 12;
  Result<std::unique_ptr<RawDecoder>> bounded = CreateRar50Decoder(settings);
  ASSERT_TRUE(bounded.ok());
  Rar5StreamWriter w(true);
  w.Tables();
  for (char c : std::string("abcd")) w.Literal(static_cast<uint8_t>(c));
  w.Match(8, 4);
  w.EndBlock(true, true);
  ASSERT_EQ((*bounded)->BeginEntry(SourceOf({w.bytes().begin(), w.bytes().end()}), 12, false), kOk);
  std::vector<unsigned char> out;
  EXPECT_EQ(ReadAll(**bounded, &out), 0);
  EXPECT_EQ(out, Bytes("abcdabcdabcd"));

  // The RAR5 factory rejects the RAR 2.9 codec outright, whatever the settings.
  settings.codec = Codec::Rar29;
  EXPECT_EQ(CreateRar50Decoder(settings).status(), Status(ERAR_UNKNOWN_FORMAT));
}

TEST(Rar50StreamTest, WrappingWindowKeepsDistancesUpToTheDictionary) {
  // A 128 KiB dictionary over 400 KiB of output: matches reach back the whole dictionary across the
  // window's wrap.
  constexpr uint64_t kDictionary = 128 * 1024;
  Rar5StreamWriter w;
  w.Tables();
  std::string text;
  uint32_t seed = 1;
  // 200 KiB of pseudo-random bytes from a linear congruential step, so matches cannot succeed by
  // accident.
  for (int i = 0; i < 200 * 1024; ++i) {
    seed = seed * 1103515245 + 12345;
    const uint8_t byte = static_cast<uint8_t>(seed >> 16);
    w.Literal(byte);
    text += static_cast<char>(byte);
  }
  for (int i = 0; i < 100; ++i) {
    // Alternates between exactly the dictionary size and distances just under it. The 100 matches
    // of 2000 bytes each push the output well past the window's wrap.
    const uint64_t distance = i % 2 == 0 ? kDictionary : kDictionary - 3 - i;
    w.Match(2000, distance);
    // The expected text is built byte by byte, the same way an LZ copy works.
    for (int k = 0; k < 2000; ++k) text += text[text.size() - distance];
    w.Literal(static_cast<uint8_t>(i));
    text += static_cast<char>(i);
  }
  w.EndBlock(true, true);
  // Runs once with the stream size unknown and once with it known, which may give windows of
  // different sizes.
  for (const std::optional<uint64_t> stream_bytes : {std::optional<uint64_t>(), std::optional<uint64_t>(text.size())}) {
    std::unique_ptr<RawDecoder> decoder = MakeDecoder(Codec::Rar50, kDictionary, stream_bytes);
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->BeginEntry(SourceOf({w.bytes().begin(), w.bytes().end()}), text.size(), false), kOk);
    std::vector<unsigned char> out;
    ASSERT_EQ(ReadAll(*decoder, &out, 10000), 0);
    // Compares with == rather than EXPECT_EQ, so a failure does not print 400 KiB of bytes.
    EXPECT_TRUE(out == Bytes(text));
  }
  // One byte farther than the dictionary is damage.
  Rar5StreamWriter far;
  far.Tables();
  // kDictionary + 1 literals, so the match's distance lies inside the output but one byte beyond
  // the dictionary.
  for (uint64_t i = 0; i <= kDictionary; ++i) far.Literal(static_cast<uint8_t>(i));
  far.Match(4, kDictionary + 1);
  far.EndBlock(true, true);
  EXPECT_EQ(DecodeOne(far.bytes(), std::nullopt).result, ERAR_BAD_DATA);
}

}  // namespace
}  // namespace orvelle::engine::decode_test

// The PPMd mode of the RAR 2.9 codec. The corpus holds no PPMd entry, so the streams are made here with
// an encoder built on our own model (ppmd_model_encoder.h), and libarchive, whose PPMd model was written
// independently, decodes each of them too: a fault in our model shows up as a disagreement there.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "checksums.h"
#include "ppmd_model_encoder.h"
#include "rar29/rar29_decoder.h"
#include "rar29_stream_writer.h"
#include "rar4_libarchive_reference.h"
#include "rar4_test_container.h"

namespace orvelle::engine::decode_test {
namespace {

using rar29::PpmdModel;
using rar29::PpmdModelEncoder;

// Text of words from a small vocabulary with some noise: compressible enough to build deep contexts,
// varied enough to fill a small model's memory.
std::vector<uint8_t> MakeText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"archive", "volume",  "header", "the ",   "of ", "window", "filter", "\n",
                                       "model",   "context", "escape", "symbol", ", ",  ". ",     "data"};
  std::mt19937 random(seed);
  std::vector<uint8_t> text;
  while (text.size() < size) {
    if (random() % 16 == 0) {
      text.push_back(static_cast<uint8_t>(random()));
      continue;
    }
    const std::string word = kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
    text.insert(text.end(), word.begin(), word.end());
  }
  text.resize(size);
  return text;
}

// Writes RAR PPMd blocks: the block header bits, then range-coded symbols with the format's escapes.
class PpmdStreamBuilder {
 public:
  // A block that starts a new model.
  void StartModel(unsigned order, unsigned memory_mb, int escape) {
    Rar29StreamWriter header;
    header.Bit(1);
    const unsigned coded_order = order > 16 ? 16 + (order - 16) / 3 : order;  // orders above 16 go in steps of 3
    header.Bits(0x20 | (escape != 2 ? 0x40 : 0) | (coded_order - 1), 7);
    header.Bits(memory_mb - 1, 8);
    if (escape != 2) header.Bits(static_cast<uint32_t>(escape), 8);
    escape_ = escape;
    Append(header.bytes());
    ASSERT_TRUE(model_.Start(memory_mb << 20, order));
    encoder_ = std::make_unique<PpmdModelEncoder>(model_, &bytes_);
  }
  // A block that goes on with the model of the block before (only the range coder restarts).
  void ContinueModel() {
    Rar29StreamWriter header;
    header.Bit(1);
    header.Bits(0, 7);
    Append(header.bytes());
    encoder_ = std::make_unique<PpmdModelEncoder>(model_, &bytes_);
  }

  void Byte(uint8_t byte) {
    Symbol(byte);
    if (byte == escape_) Symbol(1);  // the escape byte itself
  }
  void Text(const std::vector<uint8_t>& text) {
    for (uint8_t byte : text) Byte(byte);
  }
  // A copy of `length` (4..259) bytes from distance 1.
  void RunOfLast(unsigned length) {
    Symbol(static_cast<uint8_t>(escape_));
    Symbol(5);
    Symbol(static_cast<uint8_t>(length - 4));
  }
  // A copy of `length` (32..287) bytes from `distance` (2..).
  void Match(uint32_t distance, unsigned length) {
    Symbol(static_cast<uint8_t>(escape_));
    Symbol(4);
    const uint32_t d = distance - 2;
    Symbol(static_cast<uint8_t>(d >> 16));
    Symbol(static_cast<uint8_t>(d >> 8));
    Symbol(static_cast<uint8_t>(d));
    Symbol(static_cast<uint8_t>(length - 32));
  }
  // The end of the file, or a switch to new (LZ) tables; both close the range coder.
  void EndOfFile() { Close(2); }
  void SwitchTables() { Close(0); }

  void Append(const std::vector<uint8_t>& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void Symbol(uint8_t symbol) { ASSERT_TRUE(encoder_->Encode(symbol)); }
  void Close(uint8_t code) {
    Symbol(static_cast<uint8_t>(escape_));
    Symbol(code);
    encoder_->Flush();
  }

  PpmdModel model_;
  std::unique_ptr<PpmdModelEncoder> encoder_;
  std::vector<uint8_t> bytes_;
  int escape_ = 2;
};

std::vector<uint8_t> DecodeOurs(const std::vector<uint8_t>& packed, std::optional<uint64_t> size, int* code) {
  DecoderSettings settings;
  settings.codec = Codec::Rar29;
  settings.dictionary_bytes = 4u << 20;
  auto decoder = CreateRar29Decoder(settings);
  EXPECT_TRUE(decoder.ok());
  std::vector<uint8_t> out;
  *code = (*decoder)->BeginEntry(MemorySource(packed), size, false).code();
  std::vector<uint8_t> buffer(kMaxDecodeBlock);
  while (*code == 0) {
    Result<size_t> got = (*decoder)->Read(buffer.data(), buffer.size());
    if (!got.ok()) {
      *code = got.status().code();
      break;
    }
    if (*got == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(*got));
  }
  return out;
}

// libarchive's reading of the stream wrapped in a one-file archive: the bytes when it read them all
// and their checksum held, else empty.
std::vector<uint8_t> DecodeReference(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& expected) {
  const LibarchiveResult result = DecodeWithLibarchive(
      WriteRar4Archive(packed, static_cast<uint32_t>(expected.size()), test_support::Crc32Of(expected), 6));
  return result.complete ? result.bytes : std::vector<uint8_t>{};
}

struct ModelCase {
  unsigned order;
  unsigned memory_mb;
  int escape;
  size_t text_size;
};

class Rar29PpmdTest : public testing::TestWithParam<ModelCase> {};

TEST_P(Rar29PpmdTest, OursAndTheReferenceDecodeTheStream) {
  const ModelCase& c = GetParam();
  const std::vector<uint8_t> text = MakeText(c.text_size, c.order * 7 + c.memory_mb);
  PpmdStreamBuilder builder;
  builder.StartModel(c.order, c.memory_mb, c.escape);
  builder.Text(text);
  builder.EndOfFile();

  int code = 0;
  EXPECT_EQ(DecodeOurs(builder.bytes(), text.size(), &code), text);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(DecodeOurs(builder.bytes(), std::nullopt, &code), text);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(DecodeReference(builder.bytes(), text), text);
}

// Orders from the smallest to the largest RAR can store; a 1 MB model on 3 MB of text runs out of
// memory and restarts several times.
INSTANTIATE_TEST_SUITE_P(Models, Rar29PpmdTest,
                         testing::Values(ModelCase{2, 1, 2, 200000}, ModelCase{6, 8, 2, 300000},
                                         ModelCase{16, 16, 'e', 300000}, ModelCase{64, 4, 0x00, 300000},
                                         ModelCase{8, 1, 2, 3000000}, ModelCase{25, 1, ' ', 3000000}),
                         [](const testing::TestParamInfo<ModelCase>& info) {
                           return "Order" + std::to_string(info.param.order) + "Memory" +
                                  std::to_string(info.param.memory_mb) + "MbEscape" +
                                  std::to_string(info.param.escape) + "Text" + std::to_string(info.param.text_size);
                         });

TEST(Rar29Ppmd, CopiesEscapesAndSwitchesToLzAndBack) {
  const std::vector<uint8_t> first = MakeText(50000, 1);
  std::vector<uint8_t> expected = first;
  PpmdStreamBuilder builder;
  // The default escape byte: libarchive forgets a chosen one in the next PPMd block.
  builder.StartModel(6, 2, 2);
  builder.Text(first);
  builder.RunOfLast(100);
  expected.insert(expected.end(), 100, expected.back());
  builder.Match(1000, 200);
  for (int i = 0; i < 200; ++i) expected.push_back(expected[expected.size() - 1000]);
  builder.SwitchTables();

  // An LZ block copies from what PPMd wrote, then hands back to PPMd with the same model.
  Rar29StreamWriter lz;
  lz.WriteTables();
  lz.Match(50, 5000);
  for (int i = 0; i < 50; ++i) expected.push_back(expected[expected.size() - 5000]);
  lz.Literal('Z');
  expected.push_back('Z');
  lz.NewTablesCode();
  builder.Append(lz.bytes());
  builder.ContinueModel();
  const std::vector<uint8_t> second = MakeText(20000, 2);
  builder.Text(second);
  expected.insert(expected.end(), second.begin(), second.end());
  builder.EndOfFile();

  int code = 0;
  EXPECT_EQ(DecodeOurs(builder.bytes(), expected.size(), &code), expected);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(DecodeReference(builder.bytes(), expected), expected);
}

TEST(Rar29Ppmd, DamagedStreamsFailCleanly) {
  const std::vector<uint8_t> text = MakeText(100000, 3);
  PpmdStreamBuilder builder;
  builder.StartModel(8, 1, 2);
  builder.Text(text);
  builder.EndOfFile();
  std::mt19937 random(7);
  int failures = 0;
  for (int round = 0; round < 100; ++round) {
    std::vector<uint8_t> damaged = builder.bytes();
    if (round % 2 == 0) {
      damaged.resize(3 + random() % (damaged.size() - 3));
    } else {
      damaged[3 + random() % (damaged.size() - 3)] ^= static_cast<uint8_t>(1 + random() % 255);
    }
    int code = 0;
    const std::vector<uint8_t> out = DecodeOurs(damaged, text.size(), &code);
    // Either a clean failure or the full size (a flip may decode to other bytes: the checksum tells).
    if (code != 0) {
      EXPECT_EQ(code, ERAR_BAD_DATA);
      ++failures;
    } else {
      EXPECT_EQ(out.size(), text.size());
    }
  }
  EXPECT_GT(failures, 50);
}

}  // namespace
}  // namespace orvelle::engine::decode_test

// Broken and hostile plain archives end in a result code: no crash, no hang, no output beyond what
// a header states, no memory that follows a claimed size. These also run under ASan and UBSan.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>

#include "decode/byte_sources.h"
#include "corpus_reference.h"
#include "handmade_archive.h"
#include "unrar_api.h"

namespace orvelle::engine::decode_test {
namespace {

// Small archives of each kind the libraries take, with the library ChooseDecoder gives them, and how
// many bytes short a cut lands inside the last entry's data (0: the archive ends with other blocks).
const struct {
  const char* archive;
  DecoderLibrary library;
  size_t short_by_inside_last_data;
} kSmallArchives[] = {
    {"rar3-solid.rar", DecoderLibrary::Unarr, 12},
    {"rar2-unix-owner.rar", DecoderLibrary::Unarr, 0},
    {"rar3-comment-plain.rar", DecoderLibrary::Unarr, 0},
    {"rar5-solid.rar", DecoderLibrary::Libarchive, 12},
    {"rar5-times.rar", DecoderLibrary::Libarchive, 12},
};

struct Outcome {
  int open_result = 0;
  int end_result = 0;  // what ended the walk; 10 at a normal end
  std::vector<DecodedEntry> entries;

  bool AnyError() const {
    if (open_result != 0 || end_result != ERAR_END_ARCHIVE) {
      return true;
    }
    for (const DecodedEntry& entry : entries) {
      if (entry.result != 0) return true;
    }
    return false;
  }
};

Outcome DecodeBytes(DecoderLibrary library, std::vector<unsigned char> bytes) {
  Outcome outcome;
  auto decoder = OpenDecoder(library, std::make_shared<MemoryByteSource>(std::move(bytes)), &outcome.open_result);
  if (decoder) {
    outcome.end_result = DecodeAll(*decoder, &outcome.entries);
  }
  return outcome;
}

// A cut between entries can look like a shorter archive to a library; the container, which knows how
// many entries it put in, catches that. What a decoder must never do is call a damaged entry whole.
TEST(DamagedArchive, TruncationAnywhereNeverPassesADamagedEntry) {
  if (CorpusDir().empty()) {
    GTEST_SKIP() << "no corpus beside the checkout";
  }
  for (const auto& c : kSmallArchives) {
    auto archive = LoadCorpusArchive(c.archive);
    ASSERT_TRUE(archive);
    const std::vector<unsigned char> whole = ReadWholeFile(archive->path);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << c.archive << " cut to " << cut << " of " << whole.size());
      const Outcome outcome = DecodeBytes(c.library, std::vector<unsigned char>(whole.begin(), whole.begin() + cut));
      const auto matches = MatchEntries(*archive, outcome.entries);
      for (size_t i = 0; i < matches.size(); ++i) {
        if (matches[i] != nullptr && matches[i]->regular && outcome.entries[i].result == 0) {
          EXPECT_TRUE(MatchesReference(*matches[i], outcome.entries[i].bytes)) << matches[i]->name;
        }
      }
      if (c.short_by_inside_last_data != 0 && cut == whole.size() - c.short_by_inside_last_data) {
        EXPECT_TRUE(outcome.AnyError()) << "an archive cut inside an entry decoded with no error";
      }
    }
  }
}

// A damaged header may read as the end of the archive (the container notices the missing entries),
// but an entry handed out as complete must be right.
TEST(DamagedArchive, FlippedByteAnywhereNeverPassesWrongData) {
  if (CorpusDir().empty()) {
    GTEST_SKIP() << "no corpus beside the checkout";
  }
  for (const auto& c : kSmallArchives) {
    auto archive = LoadCorpusArchive(c.archive);
    ASSERT_TRUE(archive);
    const std::vector<unsigned char> whole = ReadWholeFile(archive->path);
    for (size_t at = 0; at < whole.size(); ++at) {
      SCOPED_TRACE(::testing::Message() << c.archive << " byte " << at << " flipped");
      std::vector<unsigned char> bytes = whole;
      bytes[at] ^= 0x55;
      const Outcome outcome = DecodeBytes(c.library, std::move(bytes));
      const auto matches = MatchEntries(*archive, outcome.entries);
      for (size_t i = 0; i < matches.size(); ++i) {
        if (matches[i] != nullptr && matches[i]->regular && outcome.entries[i].result == 0) {
          EXPECT_TRUE(MatchesReference(*matches[i], outcome.entries[i].bytes)) << matches[i]->name;
        }
      }
    }
  }
}

// Rewrites the unpacked size of the first file header of a RAR 2.9-format archive (u32 at header
// offset 11) and repairs the header CRC.
std::vector<unsigned char> WithRar4UnpackedSize(std::vector<unsigned char> bytes, uint32_t size) {
  size_t at = 7;  // after the marker
  at += bytes[at + 5] | bytes[at + 6] << 8;  // the main header
  const size_t header_size = bytes[at + 5] | bytes[at + 6] << 8;
  for (int i = 0; i < 4; ++i) bytes[at + 11 + i] = static_cast<unsigned char>(size >> (8 * i));
  const uLong crc = ::crc32(0, bytes.data() + at + 2, static_cast<uInt>(header_size - 2));
  bytes[at] = crc & 0xFF;
  bytes[at + 1] = (crc >> 8) & 0xFF;
  return bytes;
}

uint64_t ReadVint(const std::vector<unsigned char>& bytes, size_t* at) {
  uint64_t value = 0;
  for (int shift = 0; *at < bytes.size(); shift += 7) {
    const unsigned char byte = bytes[(*at)++];
    value |= uint64_t{byte & 0x7Fu} << shift;
    if (!(byte & 0x80)) break;
  }
  return value;
}

enum class Rar5Field { UnpackedSize, CompressionInfo };

// Rewrites a field of the first file header of a RAR5 archive and repairs the header CRC; the new
// value must take as many vint bytes as the old.
std::vector<unsigned char> WithRar5Field(std::vector<unsigned char> bytes, Rar5Field field, uint64_t value) {
  size_t block = 8;  // after the signature
  for (;;) {
    size_t at = block + 4;
    const uint64_t header_size = ReadVint(bytes, &at);
    const size_t header_start = at;
    const uint64_t type = ReadVint(bytes, &at);
    const uint64_t flags = ReadVint(bytes, &at);
    if (flags & 1) ReadVint(bytes, &at);
    const uint64_t data_size = (flags & 2) ? ReadVint(bytes, &at) : 0;
    if (type == 2) {
      const uint64_t file_flags = ReadVint(bytes, &at);
      if (field == Rar5Field::CompressionInfo) {
        ReadVint(bytes, &at);  // unpacked size
        ReadVint(bytes, &at);  // attributes
        at += (file_flags & 2 ? 4 : 0) + (file_flags & 4 ? 4 : 0);  // mtime, CRC
      }
      size_t field_at = at;
      const size_t field_end = (ReadVint(bytes, &at), at);
      for (; field_at < field_end; ++field_at, value >>= 7) {
        bytes[field_at] = static_cast<unsigned char>((value & 0x7F) | (field_at + 1 < field_end ? 0x80 : 0));
      }
      const uLong crc = ::crc32(0, bytes.data() + block + 4, static_cast<uInt>(header_start + header_size - block - 4));
      for (int i = 0; i < 4; ++i) bytes[block + i] = static_cast<unsigned char>(crc >> (8 * i));
      return bytes;
    }
    block = header_start + header_size + data_size;
  }
}

std::vector<unsigned char> WithRar5UnpackedSize(std::vector<unsigned char> bytes, uint64_t size) {
  return WithRar5Field(std::move(bytes), Rar5Field::UnpackedSize, size);
}

// Compression information: algorithm in bits 0-5, method in bits 7-9, dictionary code in bits 10-14.
std::vector<unsigned char> WithRar5Dictionary(std::vector<unsigned char> bytes, uint64_t code) {
  return WithRar5Field(std::move(bytes), Rar5Field::CompressionInfo, (3u << 7) | (code << 10));
}

// libarchive refuses dictionaries over 64 MiB: that is an unsupported format, not damaged data.
TEST(DamagedArchive, DictionaryLibarchiveCannotHoldIsUnsupported) {
  if (CorpusDir().empty()) {
    GTEST_SKIP() << "no corpus beside the checkout";
  }
  const auto rar5 = ReadWholeFile(CorpusDir() + "/rar/rar5-solid.rar");
  const struct {
    uint64_t code;  // 128 KiB << code
    int expected;
  } cases[] = {{9, ERAR_SUCCESS}, {10, ERAR_UNKNOWN_FORMAT}, {15, ERAR_UNKNOWN_FORMAT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    int result = -1;
    auto decoder = OpenDecoder(DecoderLibrary::Libarchive,
                               std::make_shared<MemoryByteSource>(WithRar5Dictionary(rar5, c.code)), &result);
    ASSERT_NE(decoder, nullptr) << result;
    EXPECT_EQ(decoder->NextEntry(), c.expected);
  }
}

// rar3-solid.rar and rar5-solid.rar: two 2048-byte files, the first compressed on its own.
TEST(DamagedArchive, OutputNeverExceedsTheStatedSizeAndShortOutputIsAnError) {
  if (CorpusDir().empty()) {
    GTEST_SKIP() << "no corpus beside the checkout";
  }
  const auto rar4 = ReadWholeFile(CorpusDir() + "/rar/rar3-solid.rar");
  const auto rar5 = ReadWholeFile(CorpusDir() + "/rar/rar5-solid.rar");
  const struct {
    const char* what;
    DecoderLibrary library;
    std::vector<unsigned char> bytes;
    uint64_t stated;
  } cases[] = {
      {"2.9 claims less", DecoderLibrary::Unarr, WithRar4UnpackedSize(rar4, 1000), 1000},
      {"2.9 claims more", DecoderLibrary::Unarr, WithRar4UnpackedSize(rar4, 4096), 4096},
      // ~4 GiB: the adapter must neither reserve it nor decode forever waiting for it.
      {"2.9 claims 4 GiB", DecoderLibrary::Unarr, WithRar4UnpackedSize(rar4, 0xFFFFFFF0u), 0xFFFFFFF0u},
      {"5.0 claims less", DecoderLibrary::Libarchive, WithRar5UnpackedSize(rar5, 1000), 1000},
      {"5.0 claims more", DecoderLibrary::Libarchive, WithRar5UnpackedSize(rar5, 4096), 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = DecodeBytes(c.library, c.bytes);
    ASSERT_EQ(outcome.open_result, 0);
    ASSERT_FALSE(outcome.entries.empty());
    const DecodedEntry& first = outcome.entries.front();
    EXPECT_LE(first.bytes.size(), c.stated);
    if (c.stated > 2048) {
      EXPECT_EQ(first.result, ERAR_BAD_DATA) << "a stream shorter than its header passed as complete";
    } else if (first.result == 0) {
      EXPECT_EQ(first.bytes.size(), c.stated);  // cut at the stated size; the checksum check catches it
    }
  }
}

// A source whose reads fail from a given offset on, as a vanished disk or network file would.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::vector<unsigned char> bytes, int64_t fail_from) : bytes_(std::move(bytes)), fail_from_(fail_from) {}
  uint64_t Size() const override { return bytes_.size(); }
  Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override {
    if (static_cast<int64_t>(offset + n) > fail_from_) {
      return Status(ERAR_EREAD);
    }
    return MemoryByteSource(bytes_).ReadAt(offset, buffer, n);
  }

 private:
  std::vector<unsigned char> bytes_;
  int64_t fail_from_;
};

TEST(DamagedArchive, ResultCodesSayWhatWentWrong) {
  const auto stored = HandmadeStoredArchive({{"a.txt", std::string(3000, 'a')}, {"b.txt", "bee"}});
  const std::vector<unsigned char> rar5_signature_only = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00, 0, 0};
  const std::vector<unsigned char> not_rar(4096, 'x');
  const struct {
    const char* what;
    DecoderLibrary library;
    std::shared_ptr<ByteSource> source;
    int expected;
  } cases[] = {
      {"not RAR", DecoderLibrary::Libarchive, std::make_shared<MemoryByteSource>(not_rar), ERAR_BAD_ARCHIVE},
      {"not RAR", DecoderLibrary::Unarr, std::make_shared<MemoryByteSource>(not_rar), ERAR_BAD_ARCHIVE},
      {"empty", DecoderLibrary::Libarchive, std::make_shared<MemoryByteSource>(std::vector<unsigned char>{}), ERAR_BAD_ARCHIVE},
      {"empty", DecoderLibrary::Unarr, std::make_shared<MemoryByteSource>(std::vector<unsigned char>{}), ERAR_BAD_ARCHIVE},
      {"RAR5 to unarr", DecoderLibrary::Unarr, std::make_shared<MemoryByteSource>(rar5_signature_only), ERAR_UNKNOWN_FORMAT},
      {"source fails at once", DecoderLibrary::Libarchive, std::make_shared<FailingSource>(stored, 0), ERAR_EREAD},
      {"source fails at once", DecoderLibrary::Unarr, std::make_shared<FailingSource>(stored, 0), ERAR_EREAD},
      {"no source", DecoderLibrary::Libarchive, nullptr, ERAR_EOPEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << " / library " << static_cast<int>(c.library));
    int result = 0;
    EXPECT_EQ(OpenDecoder(c.library, c.source, &result), nullptr);
    EXPECT_EQ(result, c.expected);
  }
}

TEST(DamagedArchive, ReadErrorInTheMiddleIsAReadErrorNotBadData) {
  // libarchive reads through callbacks as it goes, so a failure after the headers reaches it late.
  const auto stored = HandmadeStoredArchive({{"a.txt", std::string(600 * 1024, 'a')}});
  int result = 0;
  auto decoder = OpenDecoder(DecoderLibrary::Libarchive, std::make_shared<FailingSource>(stored, 300 * 1024), &result);
  ASSERT_NE(decoder, nullptr) << result;
  ASSERT_EQ(decoder->NextEntry(), 0);
  std::vector<unsigned char> block(64 * 1024);
  int64_t got = 0;
  while ((got = decoder->Read(block.data(), block.size())) > 0) {
  }
  EXPECT_EQ(got, -ERAR_EREAD);
}

}  // namespace
}  // namespace orvelle::engine::decode_test

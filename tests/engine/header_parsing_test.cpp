// The container parsers on small byte arrays: field decoding and hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_cursor.h"
#include "check/crc32.h"
#include "format/rar4_format.h"
#include "format/rar5_format.h"
#include "format/text_convert.h"
#include "handmade_blocks.h"
#include "unrar_api.h"

namespace {

using namespace orvelle::engine;
using handmade::Rar4Header;
using handmade::Rar5Header;

// Header bytes in memory, read through the same seam the engine reads files through.
class MemoryReader : public HeaderByteReader {
 public:
  explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}
  Status Read(int64_t offset, void* buffer, size_t n) override {
    if (offset < 0 || static_cast<size_t>(offset) > bytes_.size() || n > bytes_.size() - static_cast<size_t>(offset)) {
      return ERAR_BAD_DATA;
    }
    std::memcpy(buffer, bytes_.data() + offset, n);
    return kOk;
  }
  int64_t FileSize() const override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::string bytes_;
};

std::string Rar4File(const std::string& name, uint32_t packed, uint16_t flags = 0x8000, uint32_t attributes = 0x20,
                     uint8_t version = 29) {
  std::string body;
  PutLE(&body, packed, 4);
  PutLE(&body, 5, 4);
  body.push_back(2);
  PutLE(&body, 0x12345678, 4);
  PutLE(&body, 0x5A8E6A40, 4);
  body.push_back(static_cast<char>(version));
  body.push_back(0x30);
  PutLE(&body, name.size(), 2);
  PutLE(&body, attributes, 4);
  body += name;
  return Rar4Header(0x74, flags, body);
}

TEST(Rar4Parsing, FileHeaderFields) {
  MemoryReader reader(Rar4File("dir\\name.txt", 5) + "hello");
  Result<Block> read = ReadRar4Block(reader, 0);
  ASSERT_EQ(read.status().code(), ERAR_SUCCESS);
  const Block& block = *read;
  EXPECT_EQ(block.kind, Block::Kind::File);
  EXPECT_EQ(block.entry.name, "dir/name.txt");
  EXPECT_EQ(block.entry.packed_size, 5u);
  EXPECT_EQ(block.entry.crc32, 0x12345678u);
  EXPECT_EQ(block.entry.dos_time, 0x5A8E6A40u);
  EXPECT_EQ(block.next_offset, reader.FileSize());
  EXPECT_EQ(ReadRar4Block(reader, block.next_offset).status().code(), ERAR_END_ARCHIVE);
}

TEST(Rar4Parsing, DirectoriesByFlagsOrOldAttribute) {
  struct Case {
    uint16_t flags;
    uint32_t attributes;
    uint8_t version;
    bool directory;
  } const cases[] = {
      {0x80E0, 0x00, 29, true},   // dictionary bits 7
      {0x8000, 0x10, 15, true},   // before 2.0 only the attribute tells
      {0x8000, 0x10, 29, false},  // from 2.0 on the attribute alone does not
      {0x8020, 0x20, 29, false},
  };
  for (const Case& c : cases) {
    MemoryReader reader(Rar4File("d", 0, c.flags, c.attributes, c.version));
    Result<Block> read = ReadRar4Block(reader, 0);
    ASSERT_EQ(read.status().code(), ERAR_SUCCESS);
    const Block& block = *read;
    EXPECT_EQ(block.entry.directory, c.directory) << std::hex << c.flags << " " << c.attributes;
  }
}

TEST(Rar4Parsing, HostileHeadersEndInResultCodes) {
  std::string wrong_crc = Rar4File("a", 0);
  wrong_crc[0] ^= 1;
  std::string short_size = Rar4File("a", 0);
  short_size[5] = 3;  // header size below the 7 common bytes: would not advance
  short_size[6] = 0;
  std::string name_beyond_header = Rar4File("abc", 0);
  name_beyond_header[7 + 19] = static_cast<char>(0xFF);  // name size far beyond the header
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wrong header check", wrong_crc},
      {"header size below minimum", short_size},
      {"name size beyond header", name_beyond_header},
      {"truncated common part", Rar4File("a", 0).substr(0, 5)},
      {"truncated header", Rar4File("abcdef", 0).substr(0, 20)},
  };
  for (const auto& c : cases) {
    MemoryReader reader(c.bytes);
    EXPECT_EQ(ReadRar4Block(reader, 0).status().code(), ERAR_BAD_DATA) << c.what;
  }
}

TEST(Rar4Parsing, NextBlockAlwaysLiesBeyond) {
  // An unknown block type with zero add size: the walk still moves forward by the header size.
  MemoryReader reader(Rar4Header(0x77, 0x8000, std::string(4, '\0')));
  Result<Block> read = ReadRar4Block(reader, 0);
  ASSERT_EQ(read.status().code(), ERAR_SUCCESS);
  const Block& block = *read;
  EXPECT_GT(block.next_offset, block.offset);
}

TEST(Rar5Parsing, HostileHeadersEndInResultCodes) {
  std::string huge_size;
  PutLE(&huge_size, 0, 4);
  PutVint(&huge_size, uint64_t{1} << 40);  // a header size nobody should allocate
  std::string endless_vint(4, '\0');
  endless_vint += std::string(12, '\xFF');
  std::string extra_too_big;
  {
    std::string body;
    PutVint(&body, 2);      // file
    PutVint(&body, 0x01);   // extra area present
    PutVint(&body, 1000);   // larger than the header
    extra_too_big = Rar5Header(body);
  }
  std::string name_too_long;
  {
    std::string body;
    PutVint(&body, 2);
    PutVint(&body, 0);
    PutVint(&body, 0);       // file flags
    PutVint(&body, 5);       // unpacked size
    PutVint(&body, 0x20);    // attributes
    PutVint(&body, 0);       // compression
    PutVint(&body, 0);       // host
    PutVint(&body, 500);     // name length beyond the header
    body += "abc";
    name_too_long = Rar5Header(body);
  }
  std::string wrong_crc = name_too_long;
  wrong_crc[0] ^= 1;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"header size of a terabyte", huge_size},
      {"vint without end", endless_vint},
      {"extra area beyond header", extra_too_big},
      {"name beyond header", name_too_long},
      {"wrong header check", wrong_crc},
  };
  for (const auto& c : cases) {
    MemoryReader reader(c.bytes);
    EXPECT_EQ(ReadRar5Block(reader, 0).status().code(), ERAR_BAD_DATA) << c.what;
  }
}

TEST(Rar5Parsing, FileHeaderWithRecords) {
  std::string extra;
  {
    std::string hash;
    PutVint(&hash, 2);
    PutVint(&hash, 0);
    hash += std::string(32, '\x5A');
    PutVint(&extra, hash.size());
    extra += hash;
    std::string link;
    PutVint(&link, 5);
    PutVint(&link, 4);  // hard link
    PutVint(&link, 0);
    PutVint(&link, 6);
    link += "target";
    PutVint(&extra, link.size());
    extra += link;
  }
  std::string body;
  PutVint(&body, 2);
  PutVint(&body, 0x03);
  PutVint(&body, extra.size());
  PutVint(&body, 0);  // data size
  PutVint(&body, 0x04);  // CRC present
  PutVint(&body, 7);
  PutVint(&body, 0x1A4);
  PutLE(&body, 0xCAFEBABE, 4);
  PutVint(&body, (3u << 7) | (2u << 10) | 0x40);  // method 3, dictionary 512 KiB, solid
  PutVint(&body, 1);  // Unix
  PutVint(&body, 4);
  body += "name";
  body += extra;
  MemoryReader reader(Rar5Header(body));
  Result<Block> read = ReadRar5Block(reader, 0);
  ASSERT_EQ(read.status().code(), ERAR_SUCCESS);
  const Block& block = *read;
  const ArchiveEntry& e = block.entry;
  EXPECT_EQ(e.name, "name");
  EXPECT_EQ(e.host_os, 3u);
  EXPECT_EQ(e.method, 3u);
  EXPECT_TRUE(e.solid);
  EXPECT_EQ(e.dictionary_bytes, 512u * 1024);
  EXPECT_EQ(e.dictionary_code, 3u);
  EXPECT_EQ(e.hash_kind, HashKind::Blake2sp);
  EXPECT_EQ(e.blake2[31], 0x5A);
  EXPECT_EQ(e.redirect_type, static_cast<uint32_t>(RAR_REDIR_HARDLINK));
  EXPECT_EQ(e.redirect_target, "target");
}

TEST(Rar4Names, EncodedUnicodeForms) {
  // 8-bit name "ab", zero, then the encoded form: high byte 0x04, flags 01 01 .. : two units combined
  // with the high byte (Cyrillic a = 0x0430, b = 0x0431).
  std::string cyrillic("ab\0\x04\x50\x30\x31", 7);
  EXPECT_EQ(DecodeRar4UnicodeName(cyrillic), "\xD0\xB0\xD0\xB1");
  // Flag 3 without correction: copy units from the 8-bit name.
  std::string copied("name\0\x00\xC0\x02", 8);
  EXPECT_EQ(DecodeRar4UnicodeName(copied), "name");
  // No zero byte: the field is UTF-8.
  EXPECT_EQ(DecodeRar4UnicodeName("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
  // A hostile encoded form cannot produce more units than the 8-bit name has.
  std::string runaway("ab\0\x00\xFF\xFF\xFF\xFF", 8);
  EXPECT_LE(DecodeRar4UnicodeName(runaway).size(), 2u * 4);
  // Latin-1 bytes that are not UTF-8 still come out as valid text.
  EXPECT_EQ(EightBitNameToUtf8("caf\xE9"), "caf\xC3\xA9");
}

TEST(Crc32, KnownAnswers) {
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  const std::string long_text(1000, 'x');
  EXPECT_EQ(Crc32Update(Crc32(long_text.data(), 333), long_text.data() + 333, 667), Crc32(long_text.data(), 1000));
}

}  // namespace

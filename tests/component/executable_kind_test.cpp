// The self-extractor test: small executables written by the test, one per header kind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ExecutableKind.h"
#include "scratch_folder.h"

namespace orvelle::component {
namespace {

// Writes value little-endian, growing the string with zero bytes when offset+2 passes its end; for
// example, 0x10B becomes bytes 0x0B then 0x01.
void Put16(std::string& bytes, size_t offset, uint16_t value) {
  if (bytes.size() < offset + 2) bytes.resize(offset + 2, '\0');
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// An MZ header whose new-header pointer leads to NewHeader placed right after it (at 0x40).
std::string MzWith(const std::string& new_header, uint32_t new_header_offset = 0x40) {
  // The pointer at 0x3C is written as two 16-bit halves, low half first, so 0x10000 gives 0x0000
  // then 0x0001 and points far past the file's end.
  std::string bytes(0x40, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  Put16(bytes, 0x3C, static_cast<uint16_t>(new_header_offset & 0xFFFF));
  Put16(bytes, 0x3E, static_cast<uint16_t>(new_header_offset >> 16));
  return bytes + new_header;
}

// The 4-byte signature and a 20-byte file header come first. The optional header then starts at
// 24, with its magic at its start and the subsystem 68 bytes in. The 96 bytes reserved reach past
// the subsystem field.
std::string PeHeader(uint16_t magic, uint16_t subsystem) {
  std::string header("PE\0\0", 4);
  header.resize(24 + 96, '\0');
  Put16(header, 24, magic);
  Put16(header, 24 + 68, subsystem);
  return header;
}

// Only "NE" and the target-system byte at 0x36 are set; the rest of the 0x40 bytes stay zero.
std::string NeHeader(uint8_t target_os) {
  std::string header("NE");
  header.resize(0x40, '\0');
  header[0x36] = static_cast<char>(target_os);
  return header;
}

class ExecutableKindTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  orvelle::test_support::ScratchFolder scratch_{"exe"};
  std::string folder_ = scratch_.path();
};

TEST_F(ExecutableKindTest, KindsByHeader) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<ExecutableKind> kind;
    bool accepted;
  };
  // A PE32+ program gets a kind yet is not accepted. An MZ file whose new header is too short or
  // out of reach still counts as DOS, and LE counts as OS/2. An unknown optional magic, a PE cut
  // after its signature, a short MZ header, a non-executable and an empty file give no kind.
  const Case cases[] = {
      {"PE32 Windows program", MzWith(PeHeader(0x10B, 2)), kWindows32, true},
      {"PE32 POSIX program", MzWith(PeHeader(0x10B, 7)), kPosix, true},
      {"PE32+ program", MzWith(PeHeader(0x20B, 3)), kWindows64, false},
      {"MS-DOS program", MzWith(std::string(32, 'x')), kDos, true},
      {"new-header pointer past the end", MzWith("", 0x10000), kDos, true},
      {"NE for Windows", MzWith(NeHeader(2)), kWindows16, true},
      {"NE for OS/2", MzWith(NeHeader(1)), kOs2, true},
      {"LE program", MzWith("LE" + std::string(30, '\0')), kOs2, true},
      {"PE with unknown optional magic", MzWith(PeHeader(0x107, 2)), std::nullopt, false},
      {"PE cut after its signature", MzWith(std::string("PE\0\0", 4)), std::nullopt, false},
      {"RAR archive", std::string("Rar!\x1a\x07\x00", 7) + std::string(100, '\0'), std::nullopt, false},
      {"MZ header cut short", std::string("MZ") + std::string(20, '\0'), std::nullopt, false},
      {"empty file", "", std::nullopt, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string path = Write("file" + std::to_string(index++) + ".exe", c.bytes);
    EXPECT_EQ(ExecutableKindOfFile(path), c.kind) << c.what;
    // The narrow path is widened by copying each byte into a wide character.
    EXPECT_EQ(IsExecutableFile(std::wstring(path.begin(), path.end())), c.accepted) << c.what;
  }
}

TEST_F(ExecutableKindTest, PifByNameFolderAndMissingFile) {
  // 545 zero bytes with a .PIF name are taken as a PIF, although no header says so.
  const std::string pif = Write("SETUP.PIF", std::string(545, '\0'));
  EXPECT_EQ(ExecutableKindOfFile(pif), kPif);
  EXPECT_TRUE(IsExecutableFile(std::wstring(pif.begin(), pif.end())));
  EXPECT_EQ(ExecutableKindOfFile(folder_), std::nullopt);
  EXPECT_EQ(ExecutableKindOfFile(folder_ + "/missing.exe"), std::nullopt);
}

}  // namespace
}  // namespace orvelle::component

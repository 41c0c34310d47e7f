// The self-extractor test: small executables written by the test, one per header kind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ExecutableKind.h"
#include "scratch_folder.h"

namespace {

void Put16(std::string& Bytes, size_t Offset, uint16_t Value) {
  if (Bytes.size() < Offset + 2) Bytes.resize(Offset + 2, '\0');
  Bytes[Offset] = static_cast<char>(Value & 0xFF);
  Bytes[Offset + 1] = static_cast<char>(Value >> 8);
}

// An MZ header whose new-header pointer leads to NewHeader placed right after it (at 0x40).
std::string MzWith(const std::string& NewHeader, uint32_t NewHeaderOffset = 0x40) {
  std::string Bytes(0x40, '\0');
  Bytes[0] = 'M';
  Bytes[1] = 'Z';
  Put16(Bytes, 0x3C, static_cast<uint16_t>(NewHeaderOffset & 0xFFFF));
  Put16(Bytes, 0x3E, static_cast<uint16_t>(NewHeaderOffset >> 16));
  return Bytes + NewHeader;
}

std::string PeHeader(uint16_t Magic, uint16_t Subsystem) {
  std::string Header("PE\0\0", 4);
  Header.resize(24 + 96, '\0');
  Put16(Header, 24, Magic);
  Put16(Header, 24 + 68, Subsystem);
  return Header;
}

std::string NeHeader(uint8_t TargetOs) {
  std::string Header("NE");
  Header.resize(0x40, '\0');
  Header[0x36] = static_cast<char>(TargetOs);
  return Header;
}

class ExecutableKindTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Folder.empty()); }

  std::string Write(const std::string& Name, const std::string& Bytes) {
    const std::string Path = Folder + "/" + Name;
    std::ofstream(Path, std::ios::binary) << Bytes;
    return Path;
  }

  orvelle::test_support::ScratchFolder Scratch{"exe"};
  std::string Folder = Scratch.path();
};

TEST_F(ExecutableKindTest, KindsByHeader) {
  struct Case {
    const char* What;
    std::string Bytes;
    std::optional<TExecutableKind> Kind;
    bool Accepted;
  };
  const Case Cases[] = {
      {"PE32 Windows program", MzWith(PeHeader(0x10B, 2)), ekWindows32, true},
      {"PE32 POSIX program", MzWith(PeHeader(0x10B, 7)), ekPosix, true},
      {"PE32+ program", MzWith(PeHeader(0x20B, 3)), ekWindows64, false},
      {"MS-DOS program", MzWith(std::string(32, 'x')), ekDos, true},
      {"new-header pointer past the end", MzWith("", 0x10000), ekDos, true},
      {"NE for Windows", MzWith(NeHeader(2)), ekWindows16, true},
      {"NE for OS/2", MzWith(NeHeader(1)), ekOS2, true},
      {"LE program", MzWith("LE" + std::string(30, '\0')), ekOS2, true},
      {"PE with unknown optional magic", MzWith(PeHeader(0x107, 2)), std::nullopt, false},
      {"PE cut after its signature", MzWith(std::string("PE\0\0", 4)), std::nullopt, false},
      {"RAR archive", std::string("Rar!\x1a\x07\x00", 7) + std::string(100, '\0'), std::nullopt, false},
      {"MZ header cut short", std::string("MZ") + std::string(20, '\0'), std::nullopt, false},
      {"empty file", "", std::nullopt, false},
  };
  int Index = 0;
  for (const auto& C : Cases) {
    const std::string Path = Write("file" + std::to_string(Index++) + ".exe", C.Bytes);
    EXPECT_EQ(ExecutableKindOfFile(Path), C.Kind) << C.What;
    EXPECT_EQ(IsExecutableFile(std::wstring(Path.begin(), Path.end())), C.Accepted) << C.What;
  }
}

TEST_F(ExecutableKindTest, PifByNameFolderAndMissingFile) {
  const std::string Pif = Write("SETUP.PIF", std::string(545, '\0'));
  EXPECT_EQ(ExecutableKindOfFile(Pif), ekPif);
  EXPECT_TRUE(IsExecutableFile(std::wstring(Pif.begin(), Pif.end())));
  EXPECT_EQ(ExecutableKindOfFile(Folder), std::nullopt);
  EXPECT_EQ(ExecutableKindOfFile(Folder + "/missing.exe"), std::nullopt);
}

}  // namespace

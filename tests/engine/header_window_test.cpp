// Header bytes read through the read-ahead window of PlainHeaderReader must be exactly the file's
// bytes at every offset the walk asks for, however the window moved before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "unrar_api.h"
#include "volume/volume_file.h"

namespace {

using orvelle::engine::PlainHeaderReader;
using orvelle::engine::Result;
using orvelle::engine::VolumeFile;

uint8_t ByteAt(int64_t offset) { return static_cast<uint8_t>((offset * 7 + offset / 251) & 0xFF); }

class HeaderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/header-window-XXXXXX";
    const int fd = mkstemp(path_.data());
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(kFileSize);
    for (int64_t i = 0; i < kFileSize; ++i) bytes[static_cast<size_t>(i)] = ByteAt(i);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    Result<std::shared_ptr<VolumeFile>> opened = VolumeFile::Open(path_);
    ASSERT_TRUE(opened.ok());
    file_ = std::move(*opened);
  }
  void TearDown() override { unlink(path_.c_str()); }

  static constexpr int64_t kFileSize = 3 * 1024 * 1024 + 123;
  std::string path_;
  std::shared_ptr<VolumeFile> file_;
};

TEST_F(HeaderWindowTest, EveryReadReturnsTheFilesBytesWhereverTheWindowStands) {
  PlainHeaderReader reader(*file_);
  struct Step {
    int64_t offset;
    size_t size;
  };
  const int64_t small = PlainHeaderReader::kSmallestWindow;
  const int64_t large = PlainHeaderReader::kLargestWindow;
  const Step steps[] = {
      {0, 14},  {4, 40}, {44, 14},                      // inside the first window
      {small - 5, 30},                                  // straddles its end: a new window just behind
      {small + 100, 20}, {3 * small, 20}, {7 * small, 64},  // close behind: the window grows
      {2 * 1024 * 1024, 14},                            // a long jump over file data
      {100, 14},                                        // back before the window
      {kFileSize - 14, 14},                             // the last bytes of the file
      {1024 * 1024, static_cast<size_t>(large) + 1000},  // larger than any window
      {1024 * 1024 + 10, 10},
  };
  for (const Step& step : steps) {
    std::vector<uint8_t> got(step.size, 0xEE);
    ASSERT_EQ(reader.Read(step.offset, got.data(), got.size()).code(), ERAR_SUCCESS) << "offset " << step.offset;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], ByteAt(step.offset + static_cast<int64_t>(i))) << "offset " << step.offset << " + " << i;
    }
  }
}

TEST_F(HeaderWindowTest, ReadsPastTheEndAreBadDataEvenAfterTheWindowHoldsTheTail) {
  PlainHeaderReader reader(*file_);
  uint8_t buffer[32];
  ASSERT_EQ(reader.Read(kFileSize - 100, buffer, 10).code(), ERAR_SUCCESS);
  EXPECT_EQ(reader.Read(kFileSize - 10, buffer, sizeof buffer).code(), ERAR_BAD_DATA);
  EXPECT_EQ(reader.Read(kFileSize + 5, buffer, 1).code(), ERAR_BAD_DATA);
  EXPECT_EQ(reader.Read(-1, buffer, 1).code(), ERAR_EREAD);
  EXPECT_EQ(reader.Read(kFileSize - 1, buffer, 1).code(), ERAR_SUCCESS);
  EXPECT_EQ(buffer[0], ByteAt(kFileSize - 1));
}

}  // namespace

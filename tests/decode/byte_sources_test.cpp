#include "decode/byte_sources.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "scratch_folder.h"
#include "unrar_api.h"

namespace orvelle::engine {
namespace {

std::vector<unsigned char> CountingBytes(size_t n) {
  std::vector<unsigned char> bytes(n);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

class TempFile {
 public:
  explicit TempFile(const std::vector<unsigned char>& bytes) : path_(folder_ / "bytes") {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string& Path() const { return path_; }

 private:
  test_support::ScratchFolder folder_{"bytes"};
  std::string path_;
};

struct ReadCase {
  int64_t offset;
  size_t n;
  int64_t expected_count;
};

// Every source is 100 bytes holding 40..139 of a counting file, or the same bytes in memory.
constexpr ReadCase kReadCases[] = {
    {0, 10, 10},     // start
    {95, 10, 5},     // crosses the end: only what is there
    {100, 10, 0},    // at the end
    {5000, 10, 0},   // far beyond
    {50, 0, 0},      // nothing asked
};

TEST(ByteSources, ReadAtServesOnlyTheRange) {
  TempFile file(CountingBytes(200));
  std::vector<std::unique_ptr<ByteSource>> sources;
  Result<std::unique_ptr<FileByteSource>> range = FileByteSource::OpenRange(file.Path(), 40, 100);
  ASSERT_EQ(range.status().code(), ERAR_SUCCESS);
  sources.push_back(std::move(*range));
  const auto all = CountingBytes(200);
  sources.push_back(std::make_unique<MemoryByteSource>(std::vector<unsigned char>(all.begin() + 40, all.begin() + 140)));
  for (auto& source : sources) {
    EXPECT_EQ(source->Size(), 100u);
    for (const ReadCase& c : kReadCases) {
      SCOPED_TRACE(c.offset);
      std::vector<unsigned char> buffer(c.n + 1, 0xEE);
      Result<size_t> got = source->ReadAt(static_cast<uint64_t>(c.offset), buffer.data(), c.n);
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(static_cast<int64_t>(*got), c.expected_count);
      for (int64_t i = 0; i < c.expected_count; ++i) {
        EXPECT_EQ(buffer[i], static_cast<unsigned char>(40 + c.offset + i));
      }
      EXPECT_EQ(buffer[c.n], 0xEE) << "wrote past the count";
    }
  }
}

TEST(ByteSources, FileSourceKnowsWhetherItIsTheWholeFile) {
  TempFile file(CountingBytes(64));
  EXPECT_TRUE((*FileByteSource::Open(file.Path()))->IsWholeFile());
  EXPECT_TRUE((*FileByteSource::OpenRange(file.Path(), 0, 64))->IsWholeFile());
  EXPECT_FALSE((*FileByteSource::OpenRange(file.Path(), 1, 63))->IsWholeFile());
  EXPECT_FALSE((*FileByteSource::OpenRange(file.Path(), 0, 63))->IsWholeFile());
}

TEST(ByteSources, FileSourceRefusesWhatItCannotServe) {
  TempFile file(CountingBytes(64));
  struct Case {
    std::string path;
    int64_t offset, length;
    int expected;
  };
  const Case cases[] = {
      {file.Path(), 0, 65, ERAR_BAD_DATA},           // longer than the file
      {file.Path(), 65, 0, ERAR_BAD_DATA},           // starts past the end
      {file.Path(), -1, 10, ERAR_BAD_DATA},
      {file.Path(), 10, INT64_MAX, ERAR_BAD_DATA},   // offset + length overflows
      {file.Path() + ".missing", 0, 0, ERAR_EOPEN},
      {std::filesystem::temp_directory_path().string(), 0, 0, ERAR_EOPEN},  // a folder is no archive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.offset));
    EXPECT_EQ(FileByteSource::OpenRange(c.path, c.offset, c.length).status().code(), c.expected);
  }
}

}  // namespace
}  // namespace orvelle::engine

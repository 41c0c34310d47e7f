// The engine's decoders against the test writer's compressor: every archive of the writer's table
// (whose output bsdtar and unar also check) extracts byte-identical through the C interface, and a
// solid archive of many files whose data fails stays linear: each failing file fails at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "compressed_cases.h"
#include "content_generator.h"
#include "rar_fixture_writer.h"
#include "unrar_api.h"

namespace {

namespace fs = std::filesystem;
using namespace rarfixture;

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "orvelle-roundtrip-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Bytes(const DataSource& data) {
  std::string out(data.size, '\0');
  if (data.size != 0) data.fill(0, std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
  return out;
}

// Extracts every entry below dest; the results of RARProcessFile, in order.
std::vector<int> ExtractAll(const std::string& archive, const std::string& password, const std::string& dest) {
  RAROpenArchiveDataEx open{};
  open.ArcName = const_cast<char*>(archive.c_str());
  open.OpenMode = RAR_OM_EXTRACT;
  void* handle = RAROpenArchiveEx(&open);
  std::vector<int> results;
  if (handle == nullptr) return {static_cast<int>(open.OpenResult)};
  if (!password.empty()) RARSetPassword(handle, const_cast<char*>(password.c_str()));
  RARHeaderDataEx header{};
  int r = 0;
  while ((r = RARReadHeaderEx(handle, &header)) == 0) {
    results.push_back(RARProcessFile(handle, RAR_EXTRACT, const_cast<char*>(dest.c_str()), nullptr));
  }
  if (r != ERAR_END_ARCHIVE) results.push_back(r);
  RARCloseArchive(handle);
  return results;
}

TEST(CompressedRoundTrip, WriterArchivesExtractByteIdentical) {
  for (const CompressedCase& c : CompressedCases()) {
    SCOPED_TRACE(c.label);
    ScratchDir scratch;
    const std::string archive = scratch.path() + "/archive.rar";
    const WriteResult written = WriteArchive(archive, CompressedCaseOptions(c), c.entries);
    ASSERT_TRUE(written.ok) << written.error;
    const std::string dest = scratch.path() + "/out";
    fs::create_directories(dest);
    for (int r : ExtractAll(archive, c.password, dest)) EXPECT_EQ(r, 0);
    for (const Entry& entry : c.entries) {
      if (entry.kind != EntryKind::File) continue;
      EXPECT_TRUE(ReadWhole(fs::path(dest) / entry.name) == Bytes(entry.data)) << entry.name << " differs";
    }
  }
}

// Every file of a solid stream damaged after its first: each fails with 12 at once instead of the
// stream being decoded again from its start for every file.
TEST(CompressedRoundTrip, FailingFilesOfASolidStreamFailOnceEach) {
  ScratchDir scratch;
  std::vector<Entry> entries;
  for (int i = 0; i < 2000; ++i) {
    Entry entry;
    entry.name = "f" + std::to_string(i);
    entry.data = GeneratedContent(ContentKind::Text, 64, static_cast<std::uint32_t>(i));
    if (i > 0) entry.stored_crc = 0x12345678;
    entries.push_back(std::move(entry));
  }
  ArchiveOptions options;
  options.format = Format::Rar5;
  options.method = 1;
  options.solid = true;
  const std::string archive = scratch.path() + "/solid.rar";
  const WriteResult written = WriteArchive(archive, options, entries);
  ASSERT_TRUE(written.ok) << written.error;
  const std::string dest = scratch.path() + "/out";
  fs::create_directories(dest);
  const std::vector<int> results = ExtractAll(archive, {}, dest);
  ASSERT_EQ(results.size(), entries.size());
  EXPECT_EQ(results[0], 0);
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], ERAR_BAD_DATA) << i;
  // Nothing that failed its check is left on disk.
  EXPECT_FALSE(fs::exists(fs::path(dest) / "f1"));
}

}  // namespace

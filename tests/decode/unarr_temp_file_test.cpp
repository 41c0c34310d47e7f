// unarr reads only files: the adapter's temporary copy must never show up in, or stay behind in, the
// temporary folder, and must not leak its descriptor.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "decode/byte_sources.h"
#include "corpus_reference.h"
#include "handmade_archive.h"
#include "decode/unlinked_temp_file.h"
#include "scratch_folder.h"
#include "unrar_api.h"

namespace orvelle::engine::decode_test {
namespace {

namespace fs = std::filesystem;

// Counts the entries of /proc/self/fd; the iterator's own descriptor is open in every count, so it
// cancels out when two counts are compared.
size_t OpenDescriptorCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Points TMPDIR at a fresh folder for the test's lifetime.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    // An unset TMPDIR leaves old_ empty, so the destructor unsets it again instead of setting an
    // empty value.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder_.path().c_str(), 1);
  }
  // The body restores TMPDIR before the members, folder_ among them, are destroyed.
  ~ScopedTempDir() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  bool Empty() const { return fs::is_empty(folder_.path()); }

 private:
  // Members are built before the constructor body runs, so this folder exists when TMPDIR is
  // pointed at it.
  test_support::ScratchFolder folder_{"decode"};
  std::optional<std::string> old_;
};

TEST(UnarrTempFile, CopyIsInvisibleAndGoneAfterwards) {
  ScopedTempDir temp_dir;
  // Counted after TMPDIR changes and before the decoder opens, so any descriptor the adapter
  // leaves open shows up as a difference at the end.
  const size_t descriptors_before = OpenDescriptorCount();
  const std::string content(5000, 'z');
  {
    int result = -1;
    auto source = std::make_shared<MemoryByteSource>(HandmadeStoredArchive({{"z.txt", content}, {"y.txt", "why"}}));
    auto decoder = OpenDecoder(DecoderLibrary::Unarr, source, &result);
    ASSERT_NE(decoder, nullptr) << result;
    // Checked while the decoder is still open: the copy must have no name even during use, not
    // only after cleanup.
    EXPECT_TRUE(temp_dir.Empty());
    std::vector<DecodedEntry> entries;
    EXPECT_EQ(DecodeAll(*decoder, &entries), ERAR_END_ARCHIVE);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "z.txt");
    EXPECT_EQ(std::string(entries[0].bytes.begin(), entries[0].bytes.end()), content);
    EXPECT_EQ(std::string(entries[1].bytes.begin(), entries[1].bytes.end()), "why");
  }
  EXPECT_TRUE(temp_dir.Empty());
  EXPECT_EQ(OpenDescriptorCount(), descriptors_before);
}

TEST(UnarrTempFile, BothWaysOfMakingTheFileLeaveNoName) {
  // Each method gets its own fresh TMPDIR, so a leftover name from one cannot hide behind the
  // other.
  for (TempFileMethod method : {TempFileMethod::Anonymous, TempFileMethod::NamedUnlinked}) {
    SCOPED_TRACE(static_cast<int>(method));
    ScopedTempDir temp_dir;
    int result = -1;
    UniqueFd fd = CreateUnlinkedTempFile(&result, method);
    ASSERT_TRUE(fd.Valid());
    EXPECT_EQ(result, ERAR_SUCCESS);
    // Writing and reading back at offset 0 shows that the nameless descriptor works both ways.
    EXPECT_EQ(::pwrite(fd.Get(), "abc", 3, 0), 3);
    char back[3] = {};
    EXPECT_EQ(::pread(fd.Get(), back, 3, 0), 3);
    EXPECT_EQ(std::string(back, 3), "abc");
    EXPECT_TRUE(temp_dir.Empty());
  }
}

TEST(UnarrTempFile, UnusableTmpdirFallsBackToTheSystemFolder) {
  // The old value is saved by hand because this test needs TMPDIR to point at a folder that does
  // not exist.
  const std::optional<std::string> old = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
  ::setenv("TMPDIR", "/nonexistent/orvelle", 1);
  int result = -1;
  // Only the descriptor's validity is checked here; the result code is not.
  UniqueFd fd = CreateUnlinkedTempFile(&result);
  EXPECT_TRUE(fd.Valid());
  if (old) ::setenv("TMPDIR", old->c_str(), 1); else ::unsetenv("TMPDIR");
}

TEST(UnarrTempFile, WholeFileIsOpenedDirectlyWithoutACopy) {
  ScopedTempDir temp_dir;
  const auto bytes = HandmadeStoredArchive({{"x.txt", "ex"}});
  const fs::path path = fs::temp_directory_path() / "whole.rar";  // inside the fresh TMPDIR
  { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())); }
  int result = -1;
  // FileByteSource::Open hands back a raw pointer, adopted here; the path is renamed only after
  // this open succeeds.
  auto source = std::shared_ptr<FileByteSource>(FileByteSource::Open(path.string(), &result));
  ASSERT_NE(source, nullptr);
  // Renaming the file after it was opened must not matter: the adapter reads the descriptor it holds.
  fs::rename(path, path.string() + ".moved");
  auto decoder = OpenDecoder(DecoderLibrary::Unarr, source, &result);
  ASSERT_NE(decoder, nullptr) << result;
  std::vector<DecodedEntry> entries;
  EXPECT_EQ(DecodeAll(*decoder, &entries), ERAR_END_ARCHIVE);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::string(entries[0].bytes.begin(), entries[0].bytes.end()), "ex");
}

}  // namespace
}  // namespace orvelle::engine::decode_test

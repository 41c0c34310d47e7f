// The output on a real file system: replacement only on Commit, links that cannot lead a write out of
// the destination, restored modes and times, and a full disk that leaves nothing behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "output/extract_output.h"
#include "output/output_system_calls.h"

namespace orvelle::engine {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Starts a file: the start's code, and the file when it started.
int Begin(ExtractOutput& output, const OutputTarget& target, const std::string& stored_name,
          std::unique_ptr<PendingFile>* file) {
  Result<std::unique_ptr<PendingFile>> begun = output.BeginFile(target, stored_name);
  *file = begun.ok() ? std::move(*begun) : nullptr;
  return begun.status().code();
}

int WriteWhole(ExtractOutput& output, const OutputTarget& target, const std::string& stored_name,
               const std::string& text, const EntryAttributes& attributes = {}) {
  std::unique_ptr<PendingFile> file;
  int result = Begin(output, target, stored_name, &file);
  if (result != 0) return result;
  result = file->Write(text.data(), text.size()).code();
  if (result != 0) return result;
  return file->Commit(attributes).code();
}

// A scratch folder holding "dest" (where the run writes) and "outside" (which it must never touch).
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = umask(022);
    std::string pattern = (fs::temp_directory_path() / "orvelle-output-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dest_ = root_ + "/dest";
    outside_ = root_ + "/outside";
    fs::create_directory(dest_);
    fs::create_directory(outside_);
  }
  void TearDown() override {
    RestoreOutputSystemCalls();
    umask(old_umask_);
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  std::string Dest(const std::string& name) const { return dest_ + "/" + name; }
  // name below the destination folder, which bounds it.
  OutputTarget In(const std::string& name) const { return OutputTarget{dest_, name}; }

  mode_t old_umask_ = 0;
  std::string root_, dest_, outside_;
};

TEST_F(OutputTest, ReplacesAnExistingFileOnlyOnCommit) {
  WriteText(Dest("t.txt"), "old");
  ExtractOutput output;
  std::unique_ptr<PendingFile> file;
  ASSERT_EQ(Begin(output, In("t.txt"), "t.txt", &file), 0);
  ASSERT_EQ(file->Write("new content", 11).code(), 0);
  EXPECT_EQ(ReadText(Dest("t.txt")), "old");
  EXPECT_EQ(NamesIn(dest_).size(), 2u);  // the target and its temporary sibling
  ASSERT_EQ(file->Commit({}).code(), 0);
  EXPECT_EQ(ReadText(Dest("t.txt")), "new content");
  EXPECT_EQ(NamesIn(dest_), std::set<std::string>{"t.txt"});
}

TEST_F(OutputTest, TemporaryFileIsPrivateUntilCommit) {
  ExtractOutput output;
  std::unique_ptr<PendingFile> file;
  ASSERT_EQ(Begin(output, In("t.txt"), "t.txt", &file), 0);
  std::set<std::string> names = NamesIn(dest_);
  ASSERT_EQ(names.size(), 1u);
  struct stat info;
  ASSERT_EQ(lstat(Dest(*names.begin()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(OutputTest, DiscardedFileLeavesTheOldOneAndNoTemporary) {
  WriteText(Dest("t.txt"), "old");
  ExtractOutput output;
  {
    std::unique_ptr<PendingFile> file;
    ASSERT_EQ(Begin(output, In("t.txt"), "t.txt", &file), 0);
    ASSERT_EQ(file->Write("half", 4).code(), 0);
  }  // destroyed without Commit, as after a checksum mismatch or a wrong password
  EXPECT_EQ(ReadText(Dest("t.txt")), "old");
  EXPECT_EQ(NamesIn(dest_), std::set<std::string>{"t.txt"});
}

TEST_F(OutputTest, CreatesMissingParentFolders) {
  ExtractOutput output;
  ASSERT_EQ(WriteWhole(output, In("a/b/c/f.txt"), "a/b/c/f.txt", "x"), 0);
  EXPECT_EQ(ReadText(Dest("a/b/c/f.txt")), "x");
}

TEST_F(OutputTest, FolderAtTheTargetIsAnErrorNotADeletion) {
  fs::create_directories(Dest("t/child"));
  ExtractOutput output;
  std::unique_ptr<PendingFile> file;
  EXPECT_EQ(Begin(output, In("t"), "t", &file), 16);
  EXPECT_EQ(file, nullptr);
  EXPECT_TRUE(fs::is_directory(Dest("t/child")));
  EXPECT_EQ(NamesIn(dest_), std::set<std::string>{"t"});
  // A file where a folder is needed on the way is no better.
  WriteText(Dest("plain"), "p");
  EXPECT_EQ(Begin(output, In("plain/f"), "plain/f", &file), 16);
  EXPECT_EQ(ReadText(Dest("plain")), "p");
}

TEST_F(OutputTest, ExistingLinkAtTheTargetIsReplacedNotFollowed) {
  WriteText(outside_ + "/victim", "precious");
  ASSERT_EQ(symlink((outside_ + "/victim").c_str(), Dest("t.txt").c_str()), 0);
  ASSERT_EQ(symlink((outside_ + "/victim").c_str(), Dest("l").c_str()), 0);
  ExtractOutput output;
  ASSERT_EQ(WriteWhole(output, In("t.txt"), "t.txt", "archive data"), 0);
  EXPECT_FALSE(IsLink(Dest("t.txt")));
  EXPECT_EQ(ReadText(Dest("t.txt")), "archive data");
  // A link entry over an existing link replaces it as well.
  ASSERT_EQ(output.MakeSymlink(In("l"), "t.txt").code(), 0);
  EXPECT_EQ(fs::read_symlink(Dest("l")), "t.txt");
  EXPECT_EQ(ReadText(outside_ + "/victim"), "precious");
}

TEST_F(OutputTest, NeverWritesThroughALinkThisRunCreated) {
  ExtractOutput output;
  // Safe by itself: "sub/up" points at the destination folder.
  ASSERT_EQ(output.MakeSymlink(In("sub/up"), "..").code(), 0);
  std::unique_ptr<PendingFile> file;
  EXPECT_EQ(Begin(output, In("sub/up/x.txt"), "sub/up/x.txt", &file), 16);
  EXPECT_EQ(output.MakeDirectory(In("sub/up/d"), {}).code(), 16);
  EXPECT_EQ(output.MakeSymlink(In("sub/up/l2"), "x").code(), 16);
  EXPECT_EQ(NamesIn(dest_), std::set<std::string>{"sub"});
  EXPECT_EQ(NamesIn(Dest("sub")), std::set<std::string>{"up"});

  // A link that was there before the run is the user's own and is followed.
  fs::create_directory(Dest("real"));
  ASSERT_EQ(symlink("real", Dest("mine").c_str()), 0);
  ASSERT_EQ(WriteWhole(output, In("mine/f.txt"), "mine/f.txt", "y"), 0);
  EXPECT_EQ(ReadText(Dest("real/f.txt")), "y");
}

// Files of one folder skip the walk over the folder's path after the first; a link or folder this run
// puts where that path went must make the next file walk it again.
TEST_F(OutputTest, FolderRemadeOrLinkedDuringTheRunIsWalkedAgain) {
  fs::create_directories(Dest("real/sub"));
  fs::create_directories(Dest("other/sub"));
  ASSERT_EQ(symlink("real", Dest("mine").c_str()), 0);
  ExtractOutput output;
  ASSERT_EQ(WriteWhole(output, In("mine/sub/a.txt"), "mine/sub/a.txt", "a"), 0);
  // The user's link replaced by a link of this run: never a way in, however recently walked.
  ASSERT_EQ(output.MakeSymlink(In("mine"), "other").code(), 0);
  std::unique_ptr<PendingFile> file;
  EXPECT_EQ(Begin(output, In("mine/sub/b.txt"), "mine/sub/b.txt", &file), 16);
  EXPECT_TRUE(NamesIn(Dest("other/sub")).empty());

  // A link replaced by a real folder: the path's lower folders are made afresh.
  ASSERT_EQ(symlink("real", Dest("yours").c_str()), 0);
  ASSERT_EQ(WriteWhole(output, In("yours/sub/c.txt"), "yours/sub/c.txt", "c"), 0);
  ASSERT_EQ(output.MakeDirectory(In("yours"), {}).code(), 0);
  ASSERT_EQ(WriteWhole(output, In("yours/sub/d.txt"), "yours/sub/d.txt", "d"), 0);
  EXPECT_EQ(ReadText(Dest("yours/sub/d.txt")), "d");
  EXPECT_EQ(NamesIn(Dest("real/sub")), (std::set<std::string>{"a.txt", "c.txt"}));
}

TEST_F(OutputTest, UnsafeLinkTargetsCreateNothing) {
  ExtractOutput output;
  const struct {
    const char* stored_name;
    const char* link_target;
  } refused[] = {
      {"l", "../outside/victim"},
      {"a/l", "../../outside"},
      {"l", "/etc/passwd"},
      {"a/l", "x/../../.."},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(output.MakeSymlink(In(c.stored_name), c.link_target).code(), 12) << c.link_target;
    EXPECT_FALSE(Exists(Dest(c.stored_name))) << c.link_target;
  }
  // The same "../f" that is safe at "a/l" is refused when the entry is put straight into the destination.
  EXPECT_EQ(output.MakeSymlink(In("l"), "../f").code(), 12);
  ASSERT_EQ(output.MakeSymlink(In("a/l"), "..\\f").code(), 0);
  EXPECT_EQ(fs::read_symlink(Dest("a/l")), "../f");
  EXPECT_TRUE(NamesIn(outside_).empty());
}

TEST_F(OutputTest, HardLinksOnlyToFilesOfThisRun) {
  WriteText(Dest("before.txt"), "not from this run");
  ExtractOutput output;
  EXPECT_EQ(output.MakeHardLink(In("h1"), "h1", "before.txt", false).code(), 23);
  EXPECT_EQ(output.MakeHardLink(In("h2"), "h2", "../outside/victim", true).code(), 23);
  EXPECT_FALSE(Exists(Dest("h1")));
  EXPECT_FALSE(Exists(Dest("h2")));

  ASSERT_EQ(WriteWhole(output, In("d/src.txt"), "d/src.txt", "shared"), 0);
  ASSERT_EQ(output.MakeHardLink(In("link.txt"), "link.txt", "d\\src.txt", false).code(), 0);
  ASSERT_EQ(output.MakeHardLink(In("copy.txt"), "copy.txt", "d/src.txt", true).code(), 0);
  EXPECT_EQ(fs::hard_link_count(Dest("d/src.txt")), 2u);
  EXPECT_TRUE(fs::equivalent(Dest("link.txt"), Dest("d/src.txt")));
  EXPECT_FALSE(fs::equivalent(Dest("copy.txt"), Dest("d/src.txt")));
  EXPECT_EQ(ReadText(Dest("copy.txt")), "shared");
  // Linking a name onto itself leaves no temporary behind.
  ASSERT_EQ(output.MakeHardLink(In("link.txt"), "link.txt", "d/src.txt", false).code(), 0);
  EXPECT_EQ(NamesIn(dest_), (std::set<std::string>{"before.txt", "copy.txt", "d", "link.txt"}));

  // Once something else stands where the run's file was, it is no longer a valid source.
  fs::remove(Dest("d/src.txt"));
  WriteText(outside_ + "/victim", "secret");
  ASSERT_EQ(symlink((outside_ + "/victim").c_str(), Dest("d/src.txt").c_str()), 0);
  EXPECT_EQ(output.MakeHardLink(In("leak.txt"), "leak.txt", "d/src.txt", true).code(), 23);
  EXPECT_FALSE(Exists(Dest("leak.txt")));
}

TEST_F(OutputTest, RestoresPermissionsWithoutSpecialBitsWithinTheUmask) {
  const struct {
    bool unix_host;
    uint32_t attributes;
    mode_t mode;  // under umask 022
  } cases[] = {
      {true, 0100755, 0755}, {true, 04755, 0755}, {true, 06777, 0755}, {true, 01777, 0755},
      {true, 0400, 0400},    {false, 0x20, 0644}, {false, 0x21, 0444}, {false, 0x01 | 0x10000, 0444},
  };
  ExtractOutput output;
  int index = 0;
  for (const auto& c : cases) {
    std::string name = "f" + std::to_string(index++);
    EntryAttributes attributes;
    attributes.unix_host = c.unix_host;
    attributes.attributes = c.attributes;
    ASSERT_EQ(WriteWhole(output, In(name), name, "x", attributes), 0);
    struct stat info;
    ASSERT_EQ(lstat(Dest(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << std::oct << c.attributes;
  }
}

TEST_F(OutputTest, RestoresModificationTimes) {
  EntryAttributes attributes;
  attributes.has_mtime = true;
  attributes.mtime_unix_ns = 1305062926LL * 1000000000 + 123456789;  // 2011-05-10 21:28:46.123456789 UTC
  attributes.unix_host = true;
  attributes.attributes = 0444;  // a read-only file still gets its time
  ExtractOutput output;
  ASSERT_EQ(WriteWhole(output, In("t.txt"), "t.txt", "x", attributes), 0);
  ASSERT_EQ(output.MakeDirectory(In("d"), attributes).code(), 0);
  for (const char* name : {"t.txt", "d"}) {
    struct stat info;
    ASSERT_EQ(lstat(Dest(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1305062926) << name;
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789) << name;
  }
  // A read-only folder of the archive still takes its own entries.
  ASSERT_EQ(WriteWhole(output, In("d/inner.txt"), "d/inner.txt", "y"), 0);
}

ssize_t DiskFull(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(OutputTest, FullDiskGivesWriteErrorAndLeavesNothingBehind) {
  WriteText(Dest("t.txt"), "old");
  const size_t sizes[] = {10, size_t{4} << 20};  // failing at Commit's flush, and inside Write itself
  for (size_t size : sizes) {
    ExtractOutput output;
    std::unique_ptr<PendingFile> file;
    ASSERT_EQ(Begin(output, In("t.txt"), "t.txt", &file), 0);
    CurrentOutputSystemCalls().write = &DiskFull;
    std::string data(size, 'z');
    int result = file->Write(data.data(), data.size()).code();
    if (result == 0) result = file->Commit({}).code();
    EXPECT_EQ(result, 19) << size;
    EXPECT_EQ(NamesIn(dest_), std::set<std::string>{"t.txt"}) << size;  // no temporary left, even before destruction
    EXPECT_EQ(file->Commit({}).code(), 19) << size;
    RestoreOutputSystemCalls();
  }
  EXPECT_EQ(ReadText(Dest("t.txt")), "old");
}

TEST_F(OutputTest, UncreatableFileGivesCreateError) {
  ExtractOutput output;
  std::unique_ptr<PendingFile> file;
  EXPECT_EQ(Begin(output, OutputTarget{dest_, ""}, "x", &file), 16);
  std::string long_name(300, 'n');  // longer than any file system allows one name to be
  EXPECT_EQ(Begin(output, In(long_name), long_name, &file), 16);
  EXPECT_EQ(file, nullptr);
  EXPECT_TRUE(NamesIn(dest_).empty());
}

TEST_F(OutputTest, FolderWithoutWriteAccessGivesCreateError) {
  fs::create_directory(Dest("locked"));
  fs::permissions(Dest("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  if (access(Dest("locked").c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore folder modes";
  ExtractOutput output;
  std::unique_ptr<PendingFile> file;
  EXPECT_EQ(Begin(output, In("locked/f.txt"), "locked/f.txt", &file), 16);
}

}  // namespace
}  // namespace orvelle::engine

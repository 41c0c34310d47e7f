// Several extractions into one folder, with links left by earlier runs and by the user: nothing may be
// made outside the folder, whichever way the kernel lets the output resolve paths (openat2, or the
// component-by-component walk it falls back to without openat2).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "containment_folder.h"
#include "output/extract_output.h"
#include "output/output_system_calls.h"

namespace orvelle::engine {
namespace {

namespace fs = std::filesystem;

enum class Way { Openat2, WalkWithoutOpenat2 };

// A scratch folder holding "dest" (where every run writes) and beside it "victim", which no run may change.
class ContainmentTest : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    fs::create_directories(dest_);
    if (GetParam() == Way::WalkWithoutOpenat2) {
      CurrentOutputSystemCalls().openat2 = [](int, const char*, const struct open_how*, size_t) {
        errno = ENOSYS;
        return -1;
      };
    }
  }
  void TearDown() override { RestoreOutputSystemCalls(); }

  const test_support::ContainmentFolder scratch_{"contain"};
  const std::string root_ = scratch_.root();
  const std::string dest_ = root_ + "/dest";
};

enum class Kind { File, Folder, Link, UserLink, UserFolder };

struct Step {
  Kind kind;
  const char* name;    // below dest
  const char* text;    // a link's target ("@root" is the scratch folder), a file's content
  int result;          // what the output answers; user steps are made directly
};

// Starts a file: the start's code, and the file when it started.
int Begin(ExtractOutput& output, const OutputTarget& target, const std::string& stored_name,
          std::unique_ptr<PendingFile>* file) {
  Result<std::unique_ptr<PendingFile>> begun = output.BeginFile(target, stored_name);
  *file = begun.ok() ? std::move(*begun) : nullptr;
  return begun.status().code();
}

int Apply(ExtractOutput& output, const std::string& dest, const std::string& root, const Step& step) {
  std::string text = step.text;
  if (text.rfind("@root", 0) == 0) text = root + text.substr(5);
  const OutputTarget target{dest, step.name};
  switch (step.kind) {
    case Kind::File: {
      std::unique_ptr<PendingFile> file;
      int result = Begin(output, target, step.name, &file);
      if (result != 0) return result;
      result = file->Write(text.data(), text.size()).code();
      return result != 0 ? result : file->Commit({}).code();
    }
    case Kind::Folder:
      return output.MakeDirectory(target, {}).code();
    case Kind::Link:
      return output.MakeSymlink(target, text).code();
    case Kind::UserLink:
      return symlink(text.c_str(), (dest + "/" + step.name).c_str()) == 0 ? 0 : errno;
    case Kind::UserFolder:
      return fs::create_directories(dest + "/" + step.name) ? 0 : 1;
  }
  return -1;
}

struct Sequence {
  const char* what;
  std::vector<Step> runs;  // each step is one extraction run of its own
};

// The output folder is "dest": "../victim" from a link at its top level points beside it.
TEST_P(ContainmentTest, NothingLandsOutsideWhateverEarlierRunsOrTheUserLeft) {
  const Sequence sequences[] = {
      {"a link to the folder itself makes the next link's name one folder too deep",
       {{Kind::Link, "s", ".", 0}, {Kind::Link, "s/lnk", "../victim", 12}, {Kind::File, "lnk/pwn.txt", "x", 0}}},
      {"the same through a folder link one level down",
       {{Kind::Folder, "a", "", 0},
        {Kind::Link, "a/up", "..", 0},
        {Kind::Link, "a/up/l", "../victim", 12},
        {Kind::Link, "a/up/a/l", "../../victim", 12},
        {Kind::File, "a/up/l/pwn.txt", "x", 0}}},
      {"a link of an earlier run whose name the next run passes",
       {{Kind::Link, "d/up", "..", 0}, {Kind::File, "d/up/f.txt", "inside", 0}}},
      {"the user's link to a folder beside the output folder",
       {{Kind::UserLink, "out", "../victim", 0},
        {Kind::File, "out/pwn.txt", "x", 16},
        {Kind::Folder, "out/sub", "", 16},
        {Kind::Link, "out/l", "keep.txt", 16}}},
      {"the user's absolute link",
       {{Kind::UserLink, "abs", "@root/victim", 0}, {Kind::File, "abs/pwn.txt", "x", 16}}},
      {"the user's link that climbs through folders of the output",
       {{Kind::UserFolder, "p/q", "", 0},
        {Kind::UserLink, "p/q/up", "../../..", 0},
        {Kind::File, "p/q/up/victim/pwn.txt", "x", 16}}},
      {"the user's link deeper into the output gives a link its real depth",
       {{Kind::UserFolder, "a/b/c", "", 0},
        {Kind::UserLink, "deep", "a/b/c", 0},
        {Kind::Link, "deep/l", "../../../f", 0},
        {Kind::Link, "deep/m", "../../../../victim", 12}}},
  };
  for (const Sequence& sequence : sequences) {
    scratch_.Reset();
    fs::create_directories(dest_);
    const auto before = scratch_.Outside(dest_);
    for (const Step& step : sequence.runs) {
      ExtractOutput run;
      EXPECT_EQ(Apply(run, dest_, root_, step), step.result) << sequence.what << ": " << step.name;
    }
    EXPECT_EQ(scratch_.Outside(dest_), before) << sequence.what;
  }
}

TEST_P(ContainmentTest, LinksFollowedInsideTheFolderStillWork) {
  ASSERT_EQ(symlink("real", (dest_ + "/mine").c_str()), 0);
  ExtractOutput first;
  ASSERT_EQ(first.MakeDirectory(OutputTarget{dest_, "real"}, {}).code(), 0);
  ASSERT_EQ(first.MakeSymlink(OutputTarget{dest_, "d/up"}, "..").code(), 0);
  ExtractOutput second;
  std::unique_ptr<PendingFile> file;
  ASSERT_EQ(Begin(second, OutputTarget{dest_, "mine/sub/f.txt"}, "mine/sub/f.txt", &file), 0);
  ASSERT_EQ(file->Write("y", 1).code(), 0);
  ASSERT_EQ(file->Commit({}).code(), 0);
  EXPECT_TRUE(fs::is_regular_file(dest_ + "/real/sub/f.txt"));
  ASSERT_EQ(second.MakeSymlink(OutputTarget{dest_, "d/up/real/l"}, "../mine").code(), 0);
  EXPECT_EQ(fs::read_symlink(dest_ + "/real/l"), "../mine");
}

// "x\y\lnk" is one name in the output folder. Counting its backslashes as folders and matching them
// with the output folder's own last names (often the archive's name) let it climb out.
TEST_P(ContainmentTest, BackslashesInANameAreNoFolders) {
  const std::string folder = dest_ + "/x/y";
  fs::create_directories(folder);
  const auto before = scratch_.Outside(dest_);
  ExtractOutput output;
  EXPECT_EQ(output.MakeSymlink(OutputTarget{folder, "x\\y\\lnk"}, "../../victim").code(), 12);
  EXPECT_EQ(output.MakeSymlink(OutputTarget{folder, "x\\y\\lnk"}, "..\\..\\victim").code(), 12);
  OutputTarget exact;
  ASSERT_TRUE(ExtractOutput::ExactPath("", folder + "/x\\y\\lnk", &exact));
  EXPECT_EQ(output.MakeSymlink(exact, "../../victim").code(), 12);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/x\\y\\lnk")));
  EXPECT_EQ(scratch_.Outside(dest_), before);
}

INSTANTIATE_TEST_SUITE_P(BothWays, ContainmentTest, ::testing::Values(Way::Openat2, Way::WalkWithoutOpenat2),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           return info.param == Way::Openat2 ? std::string("Openat2") : std::string("Walk");
                         });

}  // namespace
}  // namespace orvelle::engine

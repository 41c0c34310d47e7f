// Pure path rules of the output: where a stored name may land and which link targets are safe.
#include <gtest/gtest.h>

#include <string>

#include "output/extract_output.h"
#include "output/output_paths.h"

namespace orvelle::engine {
namespace {

struct JoinCase {
  const char* stored_name;
  bool joined;
  const char* relative;  // below "/dest"
};

TEST(BelowFolder, KeepsEveryHostileNameBelowTheDestination) {
  const JoinCase cases[] = {
      {"a/b.txt", true, "a/b.txt"},
      {"../x", true, "x"},
      {"a/../../x", true, "a/x"},
      {"../../../../etc/passwd", true, "etc/passwd"},
      {"/abs", true, "abs"},
      {"//abs//b", true, "abs/b"},
      {"a//b", true, "a/b"},
      {"./a/./b", true, "a/b"},
      {"a\\..\\..\\x", true, "a\\..\\..\\x"},  // one literal name on this system, no separator
      {".", false, ""},
      {"", false, ""},
      {"..", false, ""},
      {"/", false, ""},
      {"../..//./", false, ""},
  };
  for (const JoinCase& c : cases) {
    OutputTarget target;
    EXPECT_EQ(ExtractOutput::BelowFolder("/dest", c.stored_name, &target), c.joined) << c.stored_name;
    if (c.joined) {
      EXPECT_EQ(target.root, "/dest") << c.stored_name;
      EXPECT_EQ(target.relative, c.relative) << c.stored_name;
    }
  }
}

TEST(BelowFolder, HandlesRootSpellingsAndDeepNames) {
  OutputTarget target;
  ASSERT_TRUE(ExtractOutput::BelowFolder("", "../x", &target));
  EXPECT_EQ(target.root, ".");
  EXPECT_EQ(target.relative, "x");

  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "d/../";
  deep += "leaf";
  ASSERT_TRUE(ExtractOutput::BelowFolder("/dest", deep, &target));
  EXPECT_EQ(target.relative.find(".."), std::string::npos);

  EXPECT_FALSE(ExtractOutput::BelowFolder("/dest", std::string("a\0b", 3), &target));
}

// A client's own path: bounded by the folder it gives when it lies below it by its text; otherwise only
// its last component is the engine's to make.
TEST(ExactPath, StaysBelowTheGivenFolder) {
  const struct {
    const char* folder;
    const char* path;
    bool placed;
    const char* root;
    const char* relative;
  } cases[] = {
      {"/out/", "/out/a/b.txt", true, "/out/", "a/b.txt"},
      {"/out", "/out//a/./b.txt", true, "/out", "a/b.txt"},
      {"out/", "out/x\\y\\lnk", true, "out/", "x\\y\\lnk"},  // one name: a backslash is no separator here
      {"/out/", "/out/a/lnk/../x.txt", false, "", ""},  // ".." after a link the name passes
      {"/out/", "/out/", false, "", ""},
      {"/out/", "/elsewhere/x", true, "/elsewhere", "x"},
      {"/out/", "out/x", true, "out", "x"},
      {"", "/out/a/b.txt", true, "/out/a", "b.txt"},
      {"", "b.txt", true, ".", "b.txt"},
      {"", "/b.txt", true, "/", "b.txt"},
      {"", "/out/a/", false, "", ""},
      {"", "/out/..", false, "", ""},
  };
  for (const auto& c : cases) {
    OutputTarget target;
    EXPECT_EQ(ExtractOutput::ExactPath(c.folder, c.path, &target), c.placed) << c.folder << " " << c.path;
    if (c.placed) {
      EXPECT_EQ(target.root, c.root) << c.path;
      EXPECT_EQ(target.relative, c.relative) << c.path;
    }
  }
}

struct LinkCase {
  int depth;  // folders between the output folder and the link
  const char* link_target;
  bool safe;
};

TEST(LinkTarget, ClimbsNoHigherThanTheLinksDepth) {
  const LinkCase cases[] = {
      {0, "file.txt", true},
      {0, "sub/dir/file.txt", true},
      {0, "./file.txt", true},
      {1, "../file.txt", true},
      {2, "../../file.txt", true},
      {2, "..\\..\\file.txt", true},
      {0, "../file.txt", false},
      {1, "../../file.txt", false},
      {2, "..\\..\\..\\file.txt", false},
      {0, "/etc/passwd", false},
      {0, "\\etc\\passwd", false},
      {1, "b/../../..", false},
      {1, "x/..", false},  // ".." after a name may step out through a link that name is
      {-1, "x", false},
      {0, "", false},
  };
  for (const LinkCase& c : cases) {
    EXPECT_EQ(output_paths::LinkTargetStaysInside(c.depth, c.link_target), c.safe) << c.depth << " " << c.link_target;
  }
}

TEST(StoredName, NormalisesForLookUp) {
  EXPECT_EQ(output_paths::NormalizeStoredName("a\\b//./c"), "a/b/c");
  EXPECT_EQ(output_paths::NormalizeStoredName("/a/b"), "a/b");
  EXPECT_EQ(output_paths::NormalizeStoredName("../a"), "../a");
}

}  // namespace
}  // namespace orvelle::engine

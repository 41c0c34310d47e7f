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
  const char* path;  // below "/dest"
};

TEST(SafeJoin, KeepsEveryHostileNameBelowTheDestination) {
  const JoinCase cases[] = {
      {"a/b.txt", true, "/dest/a/b.txt"},
      {"../x", true, "/dest/x"},
      {"a/../../x", true, "/dest/a/x"},
      {"../../../../etc/passwd", true, "/dest/etc/passwd"},
      {"/abs", true, "/dest/abs"},
      {"//abs//b", true, "/dest/abs/b"},
      {"a//b", true, "/dest/a/b"},
      {"./a/./b", true, "/dest/a/b"},
      {"a\\..\\..\\x", true, "/dest/a\\..\\..\\x"},  // one literal name on this system, no separator
      {".", false, ""},
      {"", false, ""},
      {"..", false, ""},
      {"/", false, ""},
      {"../..//./", false, ""},
  };
  for (const JoinCase& c : cases) {
    std::string path;
    EXPECT_EQ(ExtractOutput::SafeJoin("/dest", c.stored_name, &path), c.joined) << c.stored_name;
    if (c.joined) {
      EXPECT_EQ(path, c.path) << c.stored_name;
    }
  }
}

TEST(SafeJoin, HandlesRootSpellingsAndDeepNames) {
  std::string path;
  ASSERT_TRUE(ExtractOutput::SafeJoin("/dest/", "x", &path));
  EXPECT_EQ(path, "/dest/x");
  ASSERT_TRUE(ExtractOutput::SafeJoin("", "../x", &path));
  EXPECT_EQ(path, "x");

  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "d/../";
  deep += "leaf";
  ASSERT_TRUE(ExtractOutput::SafeJoin("/dest", deep, &path));
  EXPECT_EQ(path.rfind("/dest/", 0), 0u);
  EXPECT_EQ(path.find(".."), std::string::npos);

  EXPECT_FALSE(ExtractOutput::SafeJoin("/dest", std::string("a\0b", 3), &path));
}

struct LinkCase {
  const char* stored_name;
  const char* link_target;
  bool safe;
};

TEST(LinkTarget, ClimbsNoHigherThanTheLinksOwnFolder) {
  const LinkCase cases[] = {
      {"link", "file.txt", true},
      {"link", "sub/dir/file.txt", true},
      {"link", "./file.txt", true},
      {"a/link", "../file.txt", true},
      {"a/b/link", "../../file.txt", true},
      {"a/b/link", "..\\..\\file.txt", true},
      {"a\\b\\link", "../../file.txt", true},
      {"link", "../file.txt", false},
      {"a/link", "../../file.txt", false},
      {"a/b/link", "..\\..\\..\\file.txt", false},
      {"link", "/etc/passwd", false},
      {"link", "\\etc\\passwd", false},
      {"a/link", "b/../../..", false},
      {"a/link", "x/..", false},  // ".." after a name may step out through a link that name is
      {"../a/link", "../x", false},
      {"link", "", false},
  };
  for (const LinkCase& c : cases) {
    EXPECT_EQ(output_paths::LinkTargetStaysInside(output_paths::StoredNameDepth(c.stored_name), c.link_target),
              c.safe)
        << c.stored_name << " -> " << c.link_target;
  }
}

TEST(LinkTarget, DepthCountsOnlyWhenTheLinkSitsWhereItsNameSays) {
  EXPECT_EQ(output_paths::EffectiveLinkDepth("/dest/a/b/link", "a/b/link"), 2);
  // The same entry put straight into the destination (folders not restored) may not climb at all.
  EXPECT_EQ(output_paths::EffectiveLinkDepth("/dest/link", "a/b/link"), 0);
  EXPECT_EQ(output_paths::EffectiveLinkDepth("/dest/x/b/link", "a/b/link"), 0);
  EXPECT_EQ(output_paths::EffectiveLinkDepth("b/link", "a/b/link"), 0);
}

TEST(StoredName, NormalisesForLookUp) {
  EXPECT_EQ(output_paths::NormalizeStoredName("a\\b//./c"), "a/b/c");
  EXPECT_EQ(output_paths::NormalizeStoredName("/a/b"), "a/b");
  EXPECT_EQ(output_paths::NormalizeStoredName("../a"), "../a");
}

}  // namespace
}  // namespace orvelle::engine

// The component with the real engine of this build on hostile archives extracted one after another into
// one folder: names with ".." after a link, flattened names that look deeper than they are, and an output
// folder whose name is not UTF-8. Nothing may change outside the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RAR.h"
#include "TextConversion.h"
#include "containment_folder.h"
#include "rar_fixture_writer.h"

using namespace orvelle::component;

namespace {

namespace fs = std::filesystem;
using rarfixture::ArchiveOptions;
using rarfixture::Entry;
using rarfixture::Format;

// Names kept exactly as written, so a "\\" or "/" reaches the engine as the test means it.
Entry File(const std::string& name, const std::string& text) {
  Entry entry = rarfixture::FileEntry(name, text);
  entry.raw_name = true;
  return entry;
}

Entry Link(const std::string& name, const std::string& target) {
  Entry entry = rarfixture::LinkEntry(name, target);
  entry.raw_name = true;
  return entry;
}

class ComponentContainment : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch_.root().empty()); }

  std::string Archive(Format format, const std::vector<Entry>& entries) {
    ArchiveOptions options;
    options.format = format;
    const std::string path = scratch_.archives() + "/" + std::to_string(archives_++) + ".rar";
    const rarfixture::WriteResult written = rarfixture::WriteArchive(path, options, entries);
    EXPECT_TRUE(written.ok) << written.error;
    return path;
  }

  // Extracts the whole archive below folder with the component; replace prompts keep their default.
  bool Extract(const std::string& archive, const std::string& folder, bool restore_folder) {
    TRAR rar;
    rar.DllName = UNRAR_PATH;
    if (!rar.OpenFile(archive)) return false;
    return rar.Extract(WideFromNarrow(folder) + L"/", restore_folder, nullptr);
  }

  const orvelle::test_support::ContainmentFolder scratch_{"trar-contain"};
  const std::string root_ = scratch_.root();  // "victim" and the output folders, nothing else
  int archives_ = 0;
};

// A ".." after a link must not be left for the system to resolve: the link may be the user's or an
// earlier archive's, and "a/lnk/../x" then lands wherever the link's parent is.
TEST_F(ComponentContainment, DotDotAfterALinkStaysInside) {
  struct Case {
    const char* what;
    std::vector<std::vector<Entry>> archives;
    std::vector<std::string> user_links;  // "name=target" in the output folder
    int runs;                             // how many times each archive is extracted
  };
  const Case cases[] = {
      {"an earlier archive's link", {{Link("a/lnk", "..")}, {File("a/lnk/../x.txt", "pwned")}}, {}, 1},
      {"the user's link", {{File("u/../x.txt", "pwned")}}, {"u=."}, 1},
      {"one archive extracted twice", {{Link("a/lnk", ".."), File("a/lnk/../x.txt", "pwned")}}, {}, 2},
  };
  for (Format format : {Format::Rar4, Format::Rar5}) {
    for (const Case& c : cases) {
      scratch_.Reset();
      const std::string dest = root_ + "/dest";
      fs::create_directories(dest);
      scratch_.MakeUserLinks(dest, c.user_links);
      const auto before = scratch_.Outside(dest);
      for (const auto& entries : c.archives) {
        const std::string archive = Archive(format, entries);
        for (int run = 0; run < c.runs; ++run) Extract(archive, dest, true);
      }
      EXPECT_EQ(scratch_.Outside(dest), before) << c.what << (format == Format::Rar4 ? " (RAR4)" : " (RAR5)");
    }
  }
}

// Without the archive's folders every entry lies in the output folder itself, whatever its name says,
// even when the output folder's last names are the ones the entry's name holds.
TEST_F(ComponentContainment, FlattenedLinksClimbFromTheOutputFolder) {
  struct Case {
    const char* folder;  // below the scratch folder
    Format format;
    Entry link;
  };
  const Case cases[] = {
      {"x/y", Format::Rar5, Link("x\\y\\lnk", "../../victim")},
      {"a/b", Format::Rar5, Link("a/b/lnk", "../../victim")},
      {"a/b", Format::Rar4, Link("a/b/lnk", "../../victim")},
  };
  for (const Case& c : cases) {
    scratch_.Reset();
    const std::string dest = root_ + "/" + c.folder;
    fs::create_directories(dest);
    const auto before = scratch_.Outside(dest);
    Extract(Archive(c.format, {c.link, File("lnk/pwn.txt", "pwned")}), dest, false);
    Extract(Archive(c.format, {File("lnk/pwn.txt", "pwned")}), dest, true);
    EXPECT_EQ(scratch_.Outside(dest), before) << c.link.name;
  }
}

// The folder's raw byte travels through the component's wide text and must arrive as the same byte.
TEST_F(ComponentContainment, FolderNameThatIsNotUtf8) {
  const std::string dest = root_ + "/caf\xE9";
  fs::create_directories(dest);
  EXPECT_TRUE(Extract(Archive(Format::Rar5, {File("docs/a.txt", "data")}), dest, true));
  EXPECT_TRUE(fs::is_regular_file(dest + "/docs/a.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/caf\xEF\xBF\xBD"));
}

}  // namespace

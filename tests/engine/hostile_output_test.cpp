// Hostile archives extracted one after another into one folder through the exported functions: links
// left by earlier archives or by the user, names whose backslashes look like folders, and an output
// folder whose name is not UTF-8. Nothing may change outside the folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rar_fixture_writer.h"
#include "unrar_api.h"

namespace {

namespace fs = std::filesystem;
using rarfixture::ArchiveOptions;
using rarfixture::DataSource;
using rarfixture::Entry;
using rarfixture::EntryKind;
using rarfixture::Format;

Entry File(const std::string& name, const std::string& text) {
  Entry entry;
  entry.name = name;
  entry.data = DataSource::FromText(text);
  return entry;
}

Entry Link(const std::string& name, const std::string& target) {
  Entry entry;
  entry.kind = EntryKind::Symlink;
  entry.name = name;
  entry.linkTarget = target;
  return entry;
}

// Everything below folder except skip: path -> kind and content.
std::map<std::string, std::string> Snapshot(const std::string& folder, const std::string& skip) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    if (path == skip) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      tree[path] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[path] = "folder";
    } else {
      std::ifstream in(path, std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      tree[path] = "file " + content.str();
    }
  }
  return tree;
}

// Extracts every entry of the archive below folder (8-bit or wide folder); each entry's result in order.
std::vector<int> ExtractAll(const std::string& archive, const std::string& folder, const std::wstring* wide = nullptr) {
  RAROpenArchiveDataEx open{};
  open.ArcName = const_cast<char*>(archive.c_str());
  open.OpenMode = RAR_OM_EXTRACT;
  void* handle = RAROpenArchiveEx(&open);
  EXPECT_NE(handle, nullptr) << archive;
  std::vector<int> results;
  if (handle == nullptr) return results;
  RARHeaderDataEx header{};
  std::string narrow = folder;
  std::wstring wide_copy = wide != nullptr ? *wide : std::wstring();
  while (RARReadHeaderEx(handle, &header) == 0) {
    results.push_back(wide != nullptr ? RARProcessFileW(handle, RAR_EXTRACT, wide_copy.data(), nullptr)
                                      : RARProcessFile(handle, RAR_EXTRACT, narrow.data(), nullptr));
  }
  RARCloseArchive(handle);
  return results;
}

class HostileOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvelle-hostile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    root_ = base_ + "/scratch";
    FreshScratch();
  }

  // The scratch folder as each case starts: "victim" beside the output folders, nothing else.
  void FreshScratch() {
    fs::remove_all(root_);
    fs::create_directories(root_ + "/victim");
    std::ofstream(root_ + "/victim/keep.txt") << "precious";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // Archives are written beside the scratch folder, which holds nothing else than what is compared.
  std::string Archive(const std::string& name, Format format, const std::vector<Entry>& entries) {
    ArchiveOptions options;
    options.format = format;
    const std::string path = base_ + "/archives/" + name;
    fs::create_directories(base_ + "/archives");
    const rarfixture::WriteResult written = rarfixture::WriteArchive(path, options, entries);
    EXPECT_TRUE(written.ok) << written.error;
    return path;
  }

  std::string base_;
  std::string root_;  // "victim" and the output folders
};

// One archive after the other into "dest", which lies beside "victim".
TEST_F(HostileOutput, LinksOfEarlierArchivesLeadNothingOutside) {
  struct Case {
    const char* what;
    std::vector<std::vector<Entry>> archives;
    std::vector<std::string> user_links;  // "name=target", made in dest before the first archive
  };
  const Case cases[] = {
      {"a link to the folder itself, then a link named one folder deeper than it lies",
       {{Link("s", ".")}, {Link("s/lnk", "../victim")}, {File("lnk/pwn.txt", "pwned")}},
       {}},
      {"the same in one archive",
       {{Link("s", "."), Link("s/lnk", "../victim"), File("lnk/pwn.txt", "pwned")}},
       {}},
      {"a link that climbs out of a folder the user linked to the output folder",
       {{Link("mine/lnk", "../victim")}, {File("lnk/pwn.txt", "pwned")}},
       {"mine=."}},
      {"the user's link beside the output folder",
       {{File("out/pwn.txt", "pwned"), Link("out/l", "keep.txt")}},
       {"out=../victim"}},
  };
  for (Format format : {Format::Rar4, Format::Rar5}) {
    for (const Case& c : cases) {
      FreshScratch();
      const std::string dest = root_ + "/dest";
      fs::create_directories(dest);
      for (const std::string& link : c.user_links) {
        const size_t equals = link.find('=');
        fs::create_directory_symlink(link.substr(equals + 1), dest + "/" + link.substr(0, equals));
      }
      const auto before = Snapshot(root_, dest);
      int number = 0;
      for (const auto& entries : c.archives) {
        ExtractAll(Archive(std::to_string(number++) + ".rar", format, entries), dest);
      }
      EXPECT_EQ(Snapshot(root_, dest), before) << c.what << (format == Format::Rar4 ? " (RAR4)" : " (RAR5)");
    }
  }
}

// A RAR5 name "x\y\lnk" is one name: it lies in the output folder itself, however the output folder's
// last names read.
TEST_F(HostileOutput, BackslashesInARar5NameAreNoFolders) {
  const std::string dest = root_ + "/x/y";
  fs::create_directories(dest);
  Entry link = Link("x\\y\\lnk", "../../victim");
  link.rawName = true;
  const std::string archive = Archive("bs.rar", Format::Rar5, {link});
  const auto before = Snapshot(root_, dest);
  EXPECT_EQ(ExtractAll(archive, dest), std::vector<int>{ERAR_BAD_DATA});
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest + "/x\\y\\lnk")));
  EXPECT_EQ(Snapshot(root_, dest), before);
}

// Links that stay inside, measured from where they really lie, are still made.
TEST_F(HostileOutput, LinksInsideTheFolderAreStillMade) {
  const std::string dest = root_ + "/dest";
  fs::create_directories(dest + "/a/b");
  fs::create_directory_symlink("a/b", dest + "/deep");
  for (Format format : {Format::Rar4, Format::Rar5}) {
    const std::string archive = Archive(format == Format::Rar4 ? "in4.rar" : "in5.rar", format,
                                        {File("f.txt", "data"), Link("deep/l", "../../f.txt"), Link("c/up", "..")});
    EXPECT_EQ(ExtractAll(archive, dest), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(fs::read_symlink(dest + "/a/b/l"), "../../f.txt");
    EXPECT_TRUE(fs::is_regular_file(dest + "/c/up/f.txt"));
  }
}

// A folder name with a byte that is not UTF-8 travels in a wide path as U+DC00 + byte; the files
// must go into that folder, not one with U+FFFD in its name.
TEST_F(HostileOutput, WideFolderNameWithARawByte) {
  const std::string dest = root_ + "/caf\xE9";
  fs::create_directories(dest);
  std::wstring wide;
  for (unsigned char c : dest) wide += c >= 0x80 ? static_cast<wchar_t>(0xDC00 + c) : static_cast<wchar_t>(c);
  const std::string archive = Archive("raw.rar", Format::Rar5, {File("a.txt", "data")});
  EXPECT_EQ(ExtractAll(archive, "", &wide), std::vector<int>{0});
  EXPECT_TRUE(fs::is_regular_file(dest + "/a.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/caf\xEF\xBF\xBD"));
}

}  // namespace

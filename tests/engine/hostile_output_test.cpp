// Hostile archives extracted one after another into one folder through the exported functions: links
// left by earlier archives or by the user, names whose backslashes look like folders, and an output
// folder whose name is not UTF-8. Nothing may change outside the folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "containment_folder.h"
#include "rar_fixture_writer.h"
#include "unrar_api.h"

namespace {

namespace fs = std::filesystem;
using rarfixture::ArchiveOptions;
using rarfixture::Entry;
using rarfixture::FileEntry;
using rarfixture::Format;
using rarfixture::LinkEntry;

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
  void SetUp() override { ASSERT_FALSE(scratch_.root().empty()); }

  // Archives are written beside the scratch folder, which holds nothing else than what is compared.
  std::string Archive(const std::string& name, Format format, const std::vector<Entry>& entries) {
    ArchiveOptions options;
    options.format = format;
    const std::string path = scratch_.archives() + "/" + name;
    const rarfixture::WriteResult written = rarfixture::WriteArchive(path, options, entries);
    EXPECT_TRUE(written.ok) << written.error;
    return path;
  }

  const orvelle::test_support::ContainmentFolder scratch_{"hostile"};
  const std::string root_ = scratch_.root();  // "victim" and the output folders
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
       {{LinkEntry("s", ".")}, {LinkEntry("s/lnk", "../victim")}, {FileEntry("lnk/pwn.txt", "pwned")}},
       {}},
      {"the same in one archive",
       {{LinkEntry("s", "."), LinkEntry("s/lnk", "../victim"), FileEntry("lnk/pwn.txt", "pwned")}},
       {}},
      {"a link that climbs out of a folder the user linked to the output folder",
       {{LinkEntry("mine/lnk", "../victim")}, {FileEntry("lnk/pwn.txt", "pwned")}},
       {"mine=."}},
      {"the user's link beside the output folder",
       {{FileEntry("out/pwn.txt", "pwned"), LinkEntry("out/l", "keep.txt")}},
       {"out=../victim"}},
  };
  for (Format format : {Format::Rar4, Format::Rar5}) {
    for (const Case& c : cases) {
      scratch_.Reset();
      const std::string dest = root_ + "/dest";
      fs::create_directories(dest);
      scratch_.MakeUserLinks(dest, c.user_links);
      const auto before = scratch_.Outside(dest);
      int number = 0;
      for (const auto& entries : c.archives) {
        ExtractAll(Archive(std::to_string(number++) + ".rar", format, entries), dest);
      }
      EXPECT_EQ(scratch_.Outside(dest), before) << c.what << (format == Format::Rar4 ? " (RAR4)" : " (RAR5)");
    }
  }
}

// A RAR5 name "x\y\lnk" is one name: it lies in the output folder itself, however the output folder's
// last names read.
TEST_F(HostileOutput, BackslashesInARar5NameAreNoFolders) {
  const std::string dest = root_ + "/x/y";
  fs::create_directories(dest);
  Entry link = LinkEntry("x\\y\\lnk", "../../victim");
  link.raw_name = true;
  const std::string archive = Archive("bs.rar", Format::Rar5, {link});
  const auto before = scratch_.Outside(dest);
  EXPECT_EQ(ExtractAll(archive, dest), std::vector<int>{ERAR_BAD_DATA});
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest + "/x\\y\\lnk")));
  EXPECT_EQ(scratch_.Outside(dest), before);
}

// Links that stay inside, measured from where they really lie, are still made.
TEST_F(HostileOutput, LinksInsideTheFolderAreStillMade) {
  const std::string dest = root_ + "/dest";
  fs::create_directories(dest + "/a/b");
  fs::create_directory_symlink("a/b", dest + "/deep");
  for (Format format : {Format::Rar4, Format::Rar5}) {
    const std::string archive = Archive(format == Format::Rar4 ? "in4.rar" : "in5.rar", format,
                                        {FileEntry("f.txt", "data"), LinkEntry("deep/l", "../../f.txt"), LinkEntry("c/up", "..")});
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
  const std::string archive = Archive("raw.rar", Format::Rar5, {FileEntry("a.txt", "data")});
  EXPECT_EQ(ExtractAll(archive, "", &wide), std::vector<int>{0});
  EXPECT_TRUE(fs::is_regular_file(dest + "/a.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/caf\xEF\xBF\xBD"));
}

}  // namespace

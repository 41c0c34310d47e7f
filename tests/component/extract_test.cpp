// Extraction: destination names and their containment, selection by name and mask, replace decisions.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <algorithm>
#include <set>

#include "DosDateTime.h"
#include "fake_engine_test.h"

namespace orvelle::component {
namespace {

using Lines = std::vector<std::string>;
using ExtractTest = FakeEngineTest;

// Names of the headers the engine was asked to extract, and the names it was asked to write.
struct Extracted {
  // Headers form a set, so a name extracted twice shows up once; destinations keep their order and
  // count.
  std::set<std::wstring> headers;
  std::vector<std::wstring> destinations;
};

// Every processing call is checked: an extraction must carry a folder, and a skip must pass
// neither a name nor a folder.
Extracted ExtractedBy(const FakeScript& script) {
  Extracted result;
  for (const auto& call : script.processes) {
    if (call.operation == RAR_EXTRACT) {
      result.headers.insert(call.header_name);
      result.destinations.push_back(call.dest_name);
      EXPECT_FALSE(call.dest_path_null);  // the folder travels with the name and bounds it
    } else {
      EXPECT_EQ(call.operation, RAR_SKIP);
      EXPECT_TRUE(call.dest_name_null && call.dest_path_null);
    }
  }
  return result;
}

TEST_F(ExtractTest, EmptyPathFailsWithoutAnyEvent) {
  script_->headers = {FakeFile(L"a.txt")};
  ASSERT_TRUE(ScanQuietly());
  rar_->ArchiveInformation().Reset();
  // The empty path is refused before anything is opened or logged, so the reset information is not
  // rebuilt by a new scan.
  EXPECT_FALSE(rar_->Extract(L"", true, nullptr));
  EXPECT_TRUE(log_.empty());
  // The only open is the one from ScanQuietly.
  EXPECT_EQ(script_->opens.size(), 1u);
  EXPECT_FALSE(rar_->ArchiveInformation().Scanned());
}

TEST_F(ExtractTest, FailedFileEndsTheWalkWithoutForceTestToEnd) {
  script_->headers = {FakeFile(L"a.txt"), FakeFile(L"b.txt")};
  ASSERT_TRUE(ScanQuietly());
  script_->headers[0].process_result = ERAR_BAD_DATA;
  rar_->ForceTestToEnd = false;
  EXPECT_FALSE(rar_->Extract(WideFolder(), true, nullptr));
  // ERAR_BAD_DATA (12) on a.txt ends the walk without processing b.txt, and the archive is still
  // closed.
  EXPECT_EQ(log_, (Lines{"Error 0 OpenArchive", "Error 0 ListFiles", "Processed a.txt Extract 12", "Error 12 ListFiles",
                        "Error 0 CloseArchive"}));
  EXPECT_TRUE(items_.empty()) << "extraction lists nothing";
}

TEST_F(ExtractTest, DestinationNamesAndContainment) {
  struct Case {
    const wchar_t* stored;
    bool restore_folder;
    const wchar_t* destination;  // below the folder, as checked and handed on; null: skipped
  };
  // Names that climb out of the folder are skipped when folders are kept, but reduce to their last
  // part when flattened. "..", the empty name and anything that resolves to the folder itself are
  // skipped either way. An absolute name is placed under the folder.
  const Case cases[] = {
      {L"docs/a.txt", true, L"docs/a.txt"},
      {L"docs/a.txt", false, L"a.txt"},
      {L"c:a.txt", false, L"c:a.txt"},
      {L"../notes.txt", true, nullptr},
      {L"../notes.txt", false, L"notes.txt"},
      {L"a/../../x", true, nullptr},
      {L"a/../../x", false, L"x"},
      // Resolved before it is handed on: the system would take ".." after "a", which may be a link.
      {L"a/../b.txt", true, L"b.txt"},
      {L"/etc/passwd", true, L"etc/passwd"},  // lands below the folder, not at the root
      {L"..", true, nullptr},
      {L"..", false, nullptr},
      {L"", true, nullptr},
      {L"docs/", true, L"docs"},  // a folder entry: the engine creates it
  };
  for (const auto& c : cases) {
    script_->headers = {FakeFile(c.stored)};
    ASSERT_TRUE(ScanQuietly());
    EXPECT_TRUE(rar_->Extract(WideFolder() + L"/out", c.restore_folder, nullptr));
    const Extracted extracted = ExtractedBy(*script_);
    if (c.destination == nullptr) {
      EXPECT_TRUE(extracted.destinations.empty()) << NarrowFromWide(c.stored) << " " << c.restore_folder;
      // A skipped entry is not reported either: no "Processed" line is logged.
      EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](const std::string& Line) { return Line.rfind("Processed", 0) == 0; }), 0);
    } else {
      EXPECT_EQ(extracted.destinations, std::vector<std::wstring>{WideFolder() + L"/out/" + c.destination})
          << NarrowFromWide(c.stored) << " " << c.restore_folder;
    }
  }
}

TEST_F(ExtractTest, FolderGetsExactlyOneSeparator) {
  script_->headers = {FakeFile(L"a.txt")};
  // With or without a trailing slash, the destination gets exactly one separator.
  for (const std::wstring& path : {WideFolder(), WideFolder() + L"/"}) {
    ASSERT_TRUE(ScanQuietly());
    EXPECT_TRUE(rar_->Extract(path, true, nullptr));
    EXPECT_EQ(ExtractedBy(*script_).destinations, std::vector<std::wstring>{WideFolder() + L"/a.txt"});
  }
}

TEST_F(ExtractTest, SelectionByNameAndMask) {
  const std::wstring out = WideFromNarrow(folder_) + L"/out";
  struct Case {
    const char* what;
    std::vector<std::wstring> entries;
    bool hashed;
    bool result;
    std::set<std::wstring> extracted;
  };
  // A hashed list matches names in any case, while a plain list matches exactly. Masks are matched
  // against the full destination path without regard to case, so "a.txt" alone matches nothing. A
  // malformed mask fails the walk at the first header checked against it: "*.bin" does not match
  // docs/a.txt, so the walk ends before c.bin. Yet docs/a.txt, found by name before the mask is
  // read, is still extracted.
  const Case cases[] = {
      {"exact name", {L"docs/a.txt"}, false, true, {L"docs/a.txt"}},
      {"name in another case, hashed list", {L"DOCS/A.TXT"}, true, true, {L"docs/a.txt"}},
      {"name in another case, exact list", {L"DOCS/A.TXT"}, false, true, {}},
      {"mask on the destination path", {L"*.txt"}, false, true, {L"docs/a.txt", L"B.TXT", L"x/y.Txt"}},
      {"mask without the folder matches nothing", {L"a.txt"}, false, true, {}},
      {"full destination path as mask", {out + L"/c.bin"}, false, true, {L"c.bin"}},
      {"name and mask together", {L"c.bin", L"*/x/*"}, true, true, {L"c.bin", L"x/y.Txt"}},
      {"malformed mask", {L"[a"}, false, false, {}},
      {"malformed mask after a match", {L"*.bin", L"[a"}, false, false, {}},
      {"found by name before the malformed mask is met", {L"docs/a.txt", L"[a"}, false, false, {L"docs/a.txt"}},
  };
  for (const auto& c : cases) {
    script_->headers = {FakeFile(L"docs/a.txt"), FakeFile(L"B.TXT"), FakeFile(L"c.bin"), FakeFile(L"x/y.Txt")};
    ASSERT_TRUE(ScanQuietly());
    StringList plain;
    THashedStringList hashed;
    for (const auto& entry : c.entries) c.hashed ? hashed.Add(entry) : plain.Add(entry);
    // Both list kinds are handed over through their common TStrings base.
    const TStrings* files = c.hashed ? static_cast<const TStrings*>(&hashed) : &plain;
    EXPECT_EQ(rar_->Extract(out, true, files), c.result) << c.what;
    EXPECT_EQ(ExtractedBy(*script_).headers, c.extracted) << c.what;
    const auto processed = std::count_if(log_.begin(), log_.end(), [](const std::string& line) {
      return line.rfind("Processed", 0) == 0;
    });
    EXPECT_EQ(static_cast<size_t>(processed), c.extracted.size()) << c.what << ": skipped files are not reported";
  }
  // No list at all: every file.
  ASSERT_TRUE(ScanQuietly());
  EXPECT_TRUE(rar_->Extract(out, true, nullptr));
  EXPECT_EQ(ExtractedBy(*script_).headers.size(), 4u);
}

class ReplaceTest : public FakeEngineTest {
 protected:
  void SetUp() override {
    FakeEngineTest::SetUp();
    existing_ = WideFolder() + L"/a.txt";
    // Five bytes on disk, so the disk side's size is 5.
    WriteFile(folder_ + "/a.txt", "old!!");
    // An odd second, which the disk side must drop.
    const timespec times[2] = {{kDiskTime, 0}, {kDiskTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ + "/a.txt").c_str(), times, 0), 0);
    FakeHeader header = FakeFile(L"a.txt", 1234, 99);
    // DOS date and time fields: year minus 1980 from bit 25, month from bit 21, day from bit 16,
    // hour from bit 11, minute from bit 5, and seconds halved in the low bits (28 gives 56).
    header.file_time = (30u << 25 | 1u << 21 | 1u << 16) | (12u << 11 | 34u << 5 | 28u);  // 2010-01-01 12:34:56
    script_->headers = {header, FakeFile(L"b.txt")};
    ASSERT_TRUE(ScanQuietly());
  }

  static constexpr time_t kDiskTime = 1262349297;
  std::wstring existing_;
};

TEST_F(ReplaceTest, ArchiveEntryIsExistingDataAndDiskFileIsNewData) {
  int calls = 0;
  rar_->OnReplace = [&](TRAR* sender, const TRARReplaceData& existing_data, const TRARReplaceData& new_data,
                       TRARReplaceAction& action) {
    ++calls;
    EXPECT_EQ(sender, rar_.get());
    EXPECT_EQ(action, rrSkip) << "preset";
    EXPECT_EQ(existing_data.FileName, existing_);
    EXPECT_EQ(existing_data.Size, 1234);
    // The whole day number plus the time of day as a fraction: 12:34:56 is 45296 of 86400 seconds.
    EXPECT_DOUBLE_EQ(existing_data.Time, 40179.0 + (12 * 3600 + 34 * 60 + 56) / 86400.0);
    EXPECT_EQ(new_data.FileName, existing_);
    EXPECT_EQ(new_data.Size, 5);
    std::tm local{};
    const time_t seconds = kDiskTime;
    localtime_r(&seconds, &local);
    const auto expected = EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                          local.tm_min, local.tm_sec & ~1});
    ASSERT_TRUE(expected.has_value());
    EXPECT_DOUBLE_EQ(new_data.Time, *expected);
    action = rrOverwrite;
  };
  EXPECT_TRUE(rar_->Extract(WideFolder(), true, nullptr));
  EXPECT_EQ(calls, 1) << "b.txt does not exist yet";
}

TEST_F(ReplaceTest, EveryAnswer) {
  struct Case {
    const char* what;
    bool handler;
    TRARReplaceAction answer;
    std::set<std::wstring> extracted;
    size_t processed;  // processing calls, extract or skip
    bool aborted;
  };
  // Skipping, with or without a handler, still makes a processing call for a.txt, so there are two
  // calls. A cancel stops the walk after that first call and aborts, yet Extract reports success.
  const Case cases[] = {
      {"no handler", false, rrSkip, {L"b.txt"}, 2, false},
      {"skip", true, rrSkip, {L"b.txt"}, 2, false},
      {"overwrite", true, rrOverwrite, {L"a.txt", L"b.txt"}, 2, false},
      {"cancel", true, rrCancel, {}, 1, true},
  };
  for (const auto& c : cases) {
    script_->processes.clear();
    rar_->OnReplace = nullptr;
    if (c.handler)
      rar_->OnReplace = [&](TRAR*, const TRARReplaceData&, const TRARReplaceData&, TRARReplaceAction& action) {
        action = c.answer;
      };
    EXPECT_TRUE(rar_->Extract(WideFolder(), true, nullptr)) << c.what << ": a cancel is no failure";
    EXPECT_EQ(ExtractedBy(*script_).headers, c.extracted) << c.what;
    EXPECT_EQ(script_->processes.size(), c.processed) << c.what;
    EXPECT_EQ(rar_->Aborted(), c.aborted) << c.what;
  }
}

TEST_F(ExtractTest, FolderAtTheTargetIsNoExistingFile) {
  std::filesystem::create_directory(folder_ + "/a.txt");
  script_->headers = {FakeFile(L"a.txt")};
  ASSERT_TRUE(ScanQuietly());
  bool asked = false;
  // A folder at the target does not count as an existing file, so OnReplace is not asked and a.txt
  // is extracted.
  rar_->OnReplace = [&](TRAR*, const TRARReplaceData&, const TRARReplaceData&, TRARReplaceAction&) { asked = true; };
  EXPECT_TRUE(rar_->Extract(WideFolder(), true, nullptr));
  EXPECT_FALSE(asked);
  EXPECT_EQ(ExtractedBy(*script_).headers.size(), 1u);
}

TEST_F(ExtractTest, FlattenedNamesMeetOnDisk) {
  script_->headers = {FakeFile(L"a/x.txt"), FakeFile(L"b/x.txt")};
  for (auto& header : script_->headers) {
    // The fake writes each file as it is extracted, so the flattened b/x.txt meets the x.txt that
    // a/x.txt has just written.
    header.write_on_extract = true;
    header.content = NarrowFromWide(header.name_w);
  }
  ASSERT_TRUE(ScanQuietly());
  std::vector<std::wstring> asked;
  rar_->OnReplace = [&](TRAR*, const TRARReplaceData& existing_data, const TRARReplaceData& new_data,
                       TRARReplaceAction&) {
    asked.push_back(existing_data.FileName);
    // The disk file holds "a/x.txt", the first entry's content, which is 7 bytes long.
    EXPECT_EQ(new_data.Size, 7);
  };
  EXPECT_TRUE(rar_->Extract(WideFolder(), false, nullptr));
  EXPECT_EQ(asked, std::vector<std::wstring>{WideFolder() + L"/x.txt"});
  // The handler keeps the preset skip, so only a/x.txt is extracted.
  EXPECT_EQ(ExtractedBy(*script_).headers, std::set<std::wstring>{L"a/x.txt"});
}

}  // namespace
}  // namespace orvelle::component

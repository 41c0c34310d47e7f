// Extraction: destination names and their containment, selection by name and mask, replace decisions.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <algorithm>
#include <set>

#include "DosDateTime.h"
#include "FakeEngineTest.h"

namespace {

using Lines = std::vector<std::string>;
using ExtractTest = FakeEngineTest;

// Names of the headers the engine was asked to extract, and the names it was asked to write.
struct TExtracted {
  std::set<std::wstring> Headers;
  std::vector<std::wstring> Destinations;
};

TExtracted ExtractedBy(const TFakeScript& Script) {
  TExtracted Result;
  for (const auto& Call : Script.Processes) {
    if (Call.Operation == RAR_EXTRACT) {
      Result.Headers.insert(Call.HeaderName);
      Result.Destinations.push_back(Call.DestName);
      EXPECT_FALSE(Call.DestPathNull);  // the folder travels with the name and bounds it
    } else {
      EXPECT_EQ(Call.Operation, RAR_SKIP);
      EXPECT_TRUE(Call.DestNameNull && Call.DestPathNull);
    }
  }
  return Result;
}

TEST_F(ExtractTest, EmptyPathFailsWithoutAnyEvent) {
  Script->Headers = {FakeFile(L"a.txt")};
  ASSERT_TRUE(ScanQuietly());
  Rar->ArchiveInformation().Reset();
  EXPECT_FALSE(Rar->Extract(L"", true, nullptr));
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(Script->Opens.size(), 1u);
  EXPECT_FALSE(Rar->ArchiveInformation().Scanned());
}

TEST_F(ExtractTest, FailedFileEndsTheWalkWithoutForceTestToEnd) {
  Script->Headers = {FakeFile(L"a.txt"), FakeFile(L"b.txt")};
  ASSERT_TRUE(ScanQuietly());
  Script->Headers[0].ProcessResult = ERAR_BAD_DATA;
  Rar->ForceTestToEnd = false;
  EXPECT_FALSE(Rar->Extract(WideFolder(), true, nullptr));
  EXPECT_EQ(Log, (Lines{"Error 0 OpenArchive", "Error 0 ListFiles", "Processed a.txt Extract 12", "Error 12 ListFiles",
                        "Error 0 CloseArchive"}));
  EXPECT_TRUE(Items.empty()) << "extraction lists nothing";
}

TEST_F(ExtractTest, DestinationNamesAndContainment) {
  struct Case {
    const wchar_t* Stored;
    bool RestoreFolder;
    const wchar_t* Destination;  // below the folder, as checked and handed on; null: skipped
  };
  const Case Cases[] = {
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
  for (const auto& C : Cases) {
    Script->Headers = {FakeFile(C.Stored)};
    ASSERT_TRUE(ScanQuietly());
    EXPECT_TRUE(Rar->Extract(WideFolder() + L"/out", C.RestoreFolder, nullptr));
    const TExtracted Extracted = ExtractedBy(*Script);
    if (C.Destination == nullptr) {
      EXPECT_TRUE(Extracted.Destinations.empty()) << NarrowFromWide(C.Stored) << " " << C.RestoreFolder;
      EXPECT_EQ(std::count_if(Log.begin(), Log.end(), [](const std::string& Line) { return Line.rfind("Processed", 0) == 0; }), 0);
    } else {
      EXPECT_EQ(Extracted.Destinations, std::vector<std::wstring>{WideFolder() + L"/out/" + C.Destination})
          << NarrowFromWide(C.Stored) << " " << C.RestoreFolder;
    }
  }
}

TEST_F(ExtractTest, FolderGetsExactlyOneSeparator) {
  Script->Headers = {FakeFile(L"a.txt")};
  for (const std::wstring& Path : {WideFolder(), WideFolder() + L"/"}) {
    ASSERT_TRUE(ScanQuietly());
    EXPECT_TRUE(Rar->Extract(Path, true, nullptr));
    EXPECT_EQ(ExtractedBy(*Script).Destinations, std::vector<std::wstring>{WideFolder() + L"/a.txt"});
  }
}

TEST_F(ExtractTest, SelectionByNameAndMask) {
  const std::wstring Out = WideFromNarrow(Folder) + L"/out";
  struct Case {
    const char* What;
    std::vector<std::wstring> Entries;
    bool Hashed;
    bool Result;
    std::set<std::wstring> Extracted;
  };
  const Case Cases[] = {
      {"exact name", {L"docs/a.txt"}, false, true, {L"docs/a.txt"}},
      {"name in another case, hashed list", {L"DOCS/A.TXT"}, true, true, {L"docs/a.txt"}},
      {"name in another case, exact list", {L"DOCS/A.TXT"}, false, true, {}},
      {"mask on the destination path", {L"*.txt"}, false, true, {L"docs/a.txt", L"B.TXT", L"x/y.Txt"}},
      {"mask without the folder matches nothing", {L"a.txt"}, false, true, {}},
      {"full destination path as mask", {Out + L"/c.bin"}, false, true, {L"c.bin"}},
      {"name and mask together", {L"c.bin", L"*/x/*"}, true, true, {L"c.bin", L"x/y.Txt"}},
      {"malformed mask", {L"[a"}, false, false, {}},
      {"malformed mask after a match", {L"*.bin", L"[a"}, false, false, {}},
      {"found by name before the malformed mask is met", {L"docs/a.txt", L"[a"}, false, false, {L"docs/a.txt"}},
  };
  for (const auto& C : Cases) {
    Script->Headers = {FakeFile(L"docs/a.txt"), FakeFile(L"B.TXT"), FakeFile(L"c.bin"), FakeFile(L"x/y.Txt")};
    ASSERT_TRUE(ScanQuietly());
    TStringList Plain;
    THashedStringList Hashed;
    for (const auto& Entry : C.Entries) C.Hashed ? Hashed.Add(Entry) : Plain.Add(Entry);
    const TStrings* Files = C.Hashed ? static_cast<const TStrings*>(&Hashed) : &Plain;
    EXPECT_EQ(Rar->Extract(Out, true, Files), C.Result) << C.What;
    EXPECT_EQ(ExtractedBy(*Script).Headers, C.Extracted) << C.What;
    const auto Processed = std::count_if(Log.begin(), Log.end(), [](const std::string& Line) {
      return Line.rfind("Processed", 0) == 0;
    });
    EXPECT_EQ(static_cast<size_t>(Processed), C.Extracted.size()) << C.What << ": skipped files are not reported";
  }
  // No list at all: every file.
  ASSERT_TRUE(ScanQuietly());
  EXPECT_TRUE(Rar->Extract(Out, true, nullptr));
  EXPECT_EQ(ExtractedBy(*Script).Headers.size(), 4u);
}

class ReplaceTest : public FakeEngineTest {
 protected:
  void SetUp() override {
    FakeEngineTest::SetUp();
    Existing = WideFolder() + L"/a.txt";
    WriteFile(Folder + "/a.txt", "old!!");
    // An odd second, which the disk side must drop.
    const timespec Times[2] = {{DiskTime, 0}, {DiskTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (Folder + "/a.txt").c_str(), Times, 0), 0);
    TFakeHeader Header = FakeFile(L"a.txt", 1234, 99);
    Header.FileTime = (30u << 25 | 1u << 21 | 1u << 16) | (12u << 11 | 34u << 5 | 28u);  // 2010-01-01 12:34:56
    Script->Headers = {Header, FakeFile(L"b.txt")};
    ASSERT_TRUE(ScanQuietly());
  }

  static constexpr time_t DiskTime = 1262349297;
  std::wstring Existing;
};

TEST_F(ReplaceTest, ArchiveEntryIsExistingDataAndDiskFileIsNewData) {
  int Calls = 0;
  Rar->OnReplace = [&](TRAR* Sender, const TRARReplaceData& ExistingData, const TRARReplaceData& NewData,
                       TRARReplaceAction& Action) {
    ++Calls;
    EXPECT_EQ(Sender, Rar.get());
    EXPECT_EQ(Action, rrSkip) << "preset";
    EXPECT_EQ(ExistingData.FileName, Existing);
    EXPECT_EQ(ExistingData.Size, 1234);
    EXPECT_DOUBLE_EQ(ExistingData.Time, 40179.0 + (12 * 3600 + 34 * 60 + 56) / 86400.0);
    EXPECT_EQ(NewData.FileName, Existing);
    EXPECT_EQ(NewData.Size, 5);
    std::tm Local{};
    const time_t Seconds = DiskTime;
    localtime_r(&Seconds, &Local);
    const auto Expected = EncodeDateTime({Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour,
                                          Local.tm_min, Local.tm_sec & ~1});
    ASSERT_TRUE(Expected.has_value());
    EXPECT_DOUBLE_EQ(NewData.Time, *Expected);
    Action = rrOverwrite;
  };
  EXPECT_TRUE(Rar->Extract(WideFolder(), true, nullptr));
  EXPECT_EQ(Calls, 1) << "b.txt does not exist yet";
}

TEST_F(ReplaceTest, EveryAnswer) {
  struct Case {
    const char* What;
    bool Handler;
    TRARReplaceAction Answer;
    std::set<std::wstring> Extracted;
    size_t Processed;  // processing calls, extract or skip
    bool Aborted;
  };
  const Case Cases[] = {
      {"no handler", false, rrSkip, {L"b.txt"}, 2, false},
      {"skip", true, rrSkip, {L"b.txt"}, 2, false},
      {"overwrite", true, rrOverwrite, {L"a.txt", L"b.txt"}, 2, false},
      {"cancel", true, rrCancel, {}, 1, true},
  };
  for (const auto& C : Cases) {
    Script->Processes.clear();
    Rar->OnReplace = nullptr;
    if (C.Handler)
      Rar->OnReplace = [&](TRAR*, const TRARReplaceData&, const TRARReplaceData&, TRARReplaceAction& Action) {
        Action = C.Answer;
      };
    EXPECT_TRUE(Rar->Extract(WideFolder(), true, nullptr)) << C.What << ": a cancel is no failure";
    EXPECT_EQ(ExtractedBy(*Script).Headers, C.Extracted) << C.What;
    EXPECT_EQ(Script->Processes.size(), C.Processed) << C.What;
    EXPECT_EQ(Rar->Aborted(), C.Aborted) << C.What;
  }
}

TEST_F(ExtractTest, FolderAtTheTargetIsNoExistingFile) {
  std::filesystem::create_directory(Folder + "/a.txt");
  Script->Headers = {FakeFile(L"a.txt")};
  ASSERT_TRUE(ScanQuietly());
  bool Asked = false;
  Rar->OnReplace = [&](TRAR*, const TRARReplaceData&, const TRARReplaceData&, TRARReplaceAction&) { Asked = true; };
  EXPECT_TRUE(Rar->Extract(WideFolder(), true, nullptr));
  EXPECT_FALSE(Asked);
  EXPECT_EQ(ExtractedBy(*Script).Headers.size(), 1u);
}

TEST_F(ExtractTest, FlattenedNamesMeetOnDisk) {
  Script->Headers = {FakeFile(L"a/x.txt"), FakeFile(L"b/x.txt")};
  for (auto& Header : Script->Headers) {
    Header.WriteOnExtract = true;
    Header.Content = NarrowFromWide(Header.NameW);
  }
  ASSERT_TRUE(ScanQuietly());
  std::vector<std::wstring> Asked;
  Rar->OnReplace = [&](TRAR*, const TRARReplaceData& ExistingData, const TRARReplaceData& NewData,
                       TRARReplaceAction&) {
    Asked.push_back(ExistingData.FileName);
    EXPECT_EQ(NewData.Size, 7);
  };
  EXPECT_TRUE(Rar->Extract(WideFolder(), false, nullptr));
  EXPECT_EQ(Asked, std::vector<std::wstring>{WideFolder() + L"/x.txt"});
  EXPECT_EQ(ExtractedBy(*Script).Headers, std::set<std::wstring>{L"a/x.txt"});
}

}  // namespace

// The header walk of a scan: event order and codes, accumulation, split files, failures and aborts.
#include <algorithm>
#include <stdexcept>

#include "FakeEngineTest.h"

// Reaches the test-mode walk, which no public operation starts.
struct TRARTestAccess {
  static bool TestWalk(TRAR& Rar) {
    if (!Rar.OpenArchive(true)) return false;
    const bool Result = Rar.ProcessArchive(RAR_TEST, nullptr, L"", false);
    Rar.CloseArchive();
    return Result;
  }
};

namespace {

using Lines = std::vector<std::string>;
using WalkTest = FakeEngineTest;

uint32_t DosValue(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  const uint32_t Date = (static_cast<uint32_t>(Year - 1980) << 9) | (Month << 5) | Day;
  return (Date << 16) | (Hour << 11) | (Minute << 5) | (Second / 2);
}

TEST_F(WalkTest, ArchiveWithoutFiles) {
  EXPECT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_EQ(Log, (Lines{"Error 0 OpenArchive", "Error 0 CloseArchive"}));
  EXPECT_EQ(Rar->ArchiveInformation().TotalFiles(), 0);
}

TEST_F(WalkTest, CleanScanEventOrder) {
  Script->Headers = {FakeFile(L"a.txt"), FakeFile(L"docs/b.txt")};
  EXPECT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_EQ(Log, (Lines{"Error 0 OpenArchive", "Error 0 ListFiles", "List a.txt", "Processed a.txt ListFiles 0",
                        "Error 0 ListFiles", "Error 0 ListFiles", "List docs/b.txt",
                        "Processed docs/b.txt ListFiles 0", "Error 0 ListFiles", "Error 0 CloseArchive"}));
  ASSERT_EQ(Script->Processes.size(), 2u);
  for (const auto& Call : Script->Processes) {
    EXPECT_EQ(Call.Operation, RAR_SKIP);
    EXPECT_TRUE(Call.DestPathNull && Call.DestNameNull);
  }
}

TEST_F(WalkTest, FileItemFields) {
  TFakeHeader Header = FakeFile(L"docs/caf\u00e9.txt");
  Header.Flags = RHDF_ENCRYPTED | (3 << 5);
  Header.PackSize = 7, Header.PackSizeHigh = 1;
  Header.UnpSize = 0xFFFFFFFF, Header.UnpSizeHigh = 2;
  Header.HostOS = 3;
  Header.FileCRC = 0x00ABCDEF;
  Header.FileTime = DosValue(2010, 1, 1, 12, 34, 56);
  Header.UnpVer = 36;
  Header.Method = 0x35;
  Header.FileAttr = 0x81A4;
  Header.CmtSize = 4;
  Script->Headers = {Header};
  ASSERT_TRUE(Rar->OpenFile(ArchivePath));
  ASSERT_EQ(Items.size(), 1u);
  const TRARFileItem& Item = Items[0];
  EXPECT_EQ(Item.FileName, "docs/caf\xC3\xA9.txt");
  EXPECT_EQ(Item.FileNameW, L"docs/caf\u00e9.txt");
  EXPECT_EQ(Item.PackedSize, 4294967296LL + 7);
  EXPECT_EQ(Item.UnpackedSize, 2 * 4294967296LL + 0xFFFFFFFFLL);
  EXPECT_EQ(Item.HostOS, "Unix");
  EXPECT_EQ(Item.CRC32, "ABCDEF");
  EXPECT_EQ(Item.Attributes, 0x81A4);
  EXPECT_TRUE(Item.Comment.empty());
  EXPECT_DOUBLE_EQ(Item.Time, 40179.0 + (12 * 3600 + 34 * 60 + 56) / 86400.0);
  EXPECT_EQ(Item.CompressionMethod, 0x35u);
  EXPECT_EQ(Item.UnpackVersion, 36u);
  EXPECT_TRUE(Item.Encrypted);
  EXPECT_TRUE(Rar->ArchiveInformation().FileComment());
}

TEST_F(WalkTest, FileNameOfAFullRecordStaysWithinIt) {
  TFakeHeader Header = FakeFile(std::wstring(1024, L'n'));
  Header.Name = std::string(1024, 'n');  // no terminating zero inside the record
  Script->Headers = {Header};
  ASSERT_TRUE(Rar->OpenFile(ArchivePath));
  ASSERT_EQ(Items.size(), 1u);
  EXPECT_EQ(Items[0].FileName.size(), 1024u);
  EXPECT_EQ(Items[0].FileNameW.size(), 1024u);
}

TEST_F(WalkTest, ArchiveInformationAccumulates) {
  auto Make = [](const wchar_t* Name, UINT Flags, UINT Attr, UINT UnpVer, UINT Host, UINT Unp, UINT Pack) {
    TFakeHeader Header = FakeFile(Name, Unp, Pack);
    Header.Flags = Flags;
    Header.FileAttr = Attr;
    Header.UnpVer = UnpVer;
    Header.HostOS = Host;
    return Header;
  };
  Script->Headers = {
      Make(L"a", 1 << 5 | RHDF_SOLID, 0x20, 29, 0, 100, 50),
      Make(L"dir1", RHDF_DIRECTORY, 0x10, 20, 2, 0, 0),             // directory by its dictionary code
      Make(L"dir2", 4 << 5, 16, 20, 2, 1, 1),                      // directory by attribute 16 exactly
      Make(L"b", 2 << 5 | RHDF_ENCRYPTED, 48, 36, 3, 1000, 300),  // attribute 48 is a file
      Make(L"dir3", RHDF_DIRECTORY, 0, 29, 1, 7, 3),
  };
  ASSERT_TRUE(Rar->OpenFile(ArchivePath));
  const TRARArchiveInformation& Info = Rar->ArchiveInformation();
  EXPECT_EQ(Items.size(), 5u);
  EXPECT_EQ(Info.TotalFiles(), 2);
  EXPECT_EQ(Info.DictionarySize(), 262144);  // from "b", the last file; directories leave it
  EXPECT_EQ(Info.ArchiverMajorVersion(), 3u);
  EXPECT_EQ(Info.ArchiverMinorVersion(), 6u);
  EXPECT_EQ(Info.HostOS(), "IBM OS/2");  // the last header decides
  EXPECT_EQ(Info.CompressedSize(), 354);
  EXPECT_EQ(Info.UnCompressedSize(), 1108);
  EXPECT_TRUE(Info.Solid());
  EXPECT_TRUE(Info.Encryption());
  EXPECT_FALSE(Info.MultiVolume());
  EXPECT_FALSE(Info.FileComment());
}

TEST_F(WalkTest, VersionKeepsTheHighest) {
  const std::pair<std::vector<UINT>, std::pair<UINT, UINT>> Cases[] = {
      {{29, 20, 36}, {3, 6}}, {{29}, {2, 9}}, {{50, 36}, {5, 0}}, {{70}, {7, 0}}};
  for (const auto& [Versions, Expected] : Cases) {
    Script->Headers.clear();
    for (UINT V : Versions) {
      Script->Headers.push_back(FakeFile(L"f"));
      Script->Headers.back().UnpVer = V;
    }
    ASSERT_TRUE(Rar->OpenFile(ArchivePath));
    EXPECT_EQ(Rar->ArchiveInformation().ArchiverMajorVersion(), Expected.first);
    EXPECT_EQ(Rar->ArchiveInformation().ArchiverMinorVersion(), Expected.second);
  }
}

TEST_F(WalkTest, DictSizeFieldGivesDictionariesAboveFourMiB) {
  TFakeHeader Header = FakeFile(L"big");
  Header.Flags = 6 << 5;
  Header.DictSize = 256 * 1024;  // 256 MiB, in KiB
  Script->Headers = {Header};
  ASSERT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_EQ(Rar->ArchiveInformation().DictionarySize(), 256LL * 1024 * 1024);
}

std::vector<TFakeHeader> ThreePartFile() {
  std::vector<TFakeHeader> Parts = {FakeFile(L"big.bin", 1000, 100), FakeFile(L"big.bin", 1000, 200),
                                    FakeFile(L"big.bin", 1000, 50)};
  Parts[0].Flags = RHDF_SPLITAFTER;
  Parts[1].Flags = RHDF_SPLITBEFORE | RHDF_SPLITAFTER;
  Parts[2].Flags = RHDF_SPLITBEFORE;
  return Parts;
}

TEST_F(WalkTest, SplitFileJoinedWhenReadingToTheEnd) {
  Script->Headers = ThreePartFile();
  Script->Headers.push_back(FakeFile(L"after.txt", 10, 5));
  ASSERT_TRUE(Rar->OpenFile(ArchivePath));
  ASSERT_EQ(Items.size(), 2u);
  EXPECT_EQ(Items[0].PackedSize, 350);
  EXPECT_EQ(Items[1].PackedSize, 5);
  EXPECT_EQ(Rar->ArchiveInformation().CompressedSize(), 355);
  EXPECT_EQ(Rar->ArchiveInformation().UnCompressedSize(), 1010);
  EXPECT_EQ(Rar->ArchiveInformation().TotalFiles(), 2);
  EXPECT_TRUE(Rar->ArchiveInformation().MultiVolume());
  // Every part is still processed and reported; only the listing is joined.
  EXPECT_EQ(Script->Processes.size(), 4u);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "List big.bin"), 1);
}

TEST_F(WalkTest, SplitPartsListedSeparatelyWithoutJoining) {
  Rar->ReadMultiVolumeToEnd = false;
  Script->Headers = ThreePartFile();
  ASSERT_TRUE(Rar->OpenFile(ArchivePath));
  ASSERT_EQ(Items.size(), 3u);
  EXPECT_EQ(Items[0].PackedSize, 100);
  EXPECT_EQ(Items[1].PackedSize, 200);
  EXPECT_EQ(Items[2].PackedSize, 50);
  EXPECT_EQ(Rar->ArchiveInformation().CompressedSize(), 350);
  EXPECT_EQ(Rar->ArchiveInformation().TotalFiles(), 3);
  EXPECT_TRUE(Rar->ArchiveInformation().MultiVolume());
}

TEST_F(WalkTest, SplitTotalDoesNotLeakIntoTheNextWalk) {
  Script->Headers = {ThreePartFile()[0]};  // the walk ends before the file does
  ASSERT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_TRUE(Items.empty());
  Script->Headers = {ThreePartFile()[2]};  // an archive opened at its last volume
  ASSERT_TRUE(Rar->OpenFile(ArchivePath));
  ASSERT_EQ(Items.size(), 1u);
  EXPECT_EQ(Items[0].PackedSize, 50);
}

TEST_F(WalkTest, ProcessingFailureWithAndWithoutForceTestToEnd) {
  struct Case {
    bool Force;
    Lines Expected;
    size_t Processed;
  };
  const Case Cases[] = {
      {true,
       {"Error 0 OpenArchive", "Error 0 ListFiles", "List a", "Processed a ListFiles 0", "Error 0 ListFiles",
        "Error 0 ListFiles", "List b", "Processed b ListFiles 12", "Error 0 ListFiles", "Error 0 ListFiles", "List c",
        "Processed c ListFiles 0", "Error 0 ListFiles", "Error 0 CloseArchive"},
       3},
      {false,
       {"Error 0 OpenArchive", "Error 0 ListFiles", "List a", "Processed a ListFiles 0", "Error 0 ListFiles",
        "Error 0 ListFiles", "List b", "Processed b ListFiles 12", "Error 12 ListFiles", "Error 0 CloseArchive"},
       2},
  };
  for (const auto& C : Cases) {
    Script->Headers = {FakeFile(L"a"), FakeFile(L"b"), FakeFile(L"c")};
    Script->Headers[1].ProcessResult = ERAR_BAD_DATA;
    Script->Processes.clear();
    Log.clear();
    Rar->ForceTestToEnd = C.Force;
    EXPECT_FALSE(Rar->OpenFile(ArchivePath)) << C.Force;
    EXPECT_EQ(Log, C.Expected) << C.Force;
    EXPECT_EQ(Script->Processes.size(), C.Processed) << C.Force;
  }
}

TEST_F(WalkTest, FailedHeaderReadEndsTheWalkWithoutReportingAFileTwice) {
  Script->Headers = {FakeFile(L"a", 10, 5), FakeFile(L"b")};
  Script->Headers[1].ReadResult = ERAR_BAD_DATA;  // the record keeps "a"
  EXPECT_FALSE(Rar->OpenFile(ArchivePath));
  EXPECT_EQ(Log, (Lines{"Error 0 OpenArchive", "Error 0 ListFiles", "List a", "Processed a ListFiles 0",
                        "Error 0 ListFiles", "Error 12 ListFiles", "Error 0 CloseArchive"}));
  EXPECT_EQ(Rar->ArchiveInformation().TotalFiles(), 1);
  EXPECT_EQ(Rar->ArchiveInformation().CompressedSize(), 5);
  EXPECT_EQ(Script->Processes.size(), 1u);
}

TEST_F(WalkTest, AbortFromAHandlerStopsBeforeTheNextHeaderAndIsNoFailure) {
  Script->Headers = {FakeFile(L"a"), FakeFile(L"b")};
  Rar->OnListFile = [&](TRAR* Sender, const TRARFileItem&) { Sender->Abort(); };
  EXPECT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_TRUE(Rar->Aborted());
  EXPECT_EQ(Script->ReadCalls, 1);
  EXPECT_EQ(Script->Processes.size(), 1u) << "the current file is finished";
  Rar->OnListFile = nullptr;
  EXPECT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_FALSE(Rar->Aborted()) << "cleared by the next operation";
}

TEST_F(WalkTest, ExceptionFromAHandlerFailsTheWalkAndStillCloses) {
  Script->Headers = {FakeFile(L"a"), FakeFile(L"b")};
  Rar->OnListFile = [](TRAR*, const TRARFileItem&) { throw std::runtime_error("handler failed"); };
  EXPECT_FALSE(Rar->OpenFile(ArchivePath));
  EXPECT_EQ(Script->ReadCalls, 1);
  EXPECT_FALSE(Script->ArchiveOpen);
  EXPECT_EQ(Log.back(), "Error 0 CloseArchive");
}

TEST_F(WalkTest, ArchiveRemovedDuringTheScanIsStillClosedInTheEngine) {
  Script->Headers = {FakeFile(L"a")};
  Rar->OnListFile = [&](TRAR*, const TRARFileItem&) { std::filesystem::remove(ArchivePath); };
  EXPECT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_EQ(Script->CloseCalls, 1);
  EXPECT_FALSE(Script->ArchiveOpen);
}

TEST_F(WalkTest, TestModeTestsEveryFile) {
  Script->Headers = {FakeFile(L"a"), FakeFile(L"b")};
  ASSERT_TRUE(ScanQuietly());
  Script->Headers[0].ProcessResult = ERAR_BAD_DATA;
  EXPECT_FALSE(TRARTestAccess::TestWalk(*Rar));
  EXPECT_EQ(Log, (Lines{"Error 0 OpenArchive", "Error 0 ListFiles", "Processed a Test 12", "Error 0 ListFiles",
                        "Error 0 ListFiles", "Processed b Test 0", "Error 0 ListFiles", "Error 0 CloseArchive"}));
  ASSERT_EQ(Script->Processes.size(), 2u);
  EXPECT_EQ(Script->Processes[0].Operation, RAR_TEST);
  EXPECT_EQ(Script->Opens.back().OpenMode, static_cast<UINT>(RAR_OM_EXTRACT));
}

}  // namespace

// The header walk of a scan: event order and codes, accumulation, split files, failures and aborts.
#include <algorithm>
#include <stdexcept>

#include "fake_engine_test.h"

namespace orvelle::component {

// Reaches the test-mode walk, which no public operation starts.
struct RARTestAccess {
  // Opens in extract mode, walks with RAR_TEST and closes whatever the walk gave. Only the walk's
  // result is returned, and the close result is dropped.
  static bool TestWalk(TRAR& rar) {
    if (!rar.OpenArchive(true)) return false;
    const bool result = rar.ProcessArchive(RAR_TEST, nullptr, L"", false);
    rar.CloseArchive();
    return result;
  }
};

namespace {

using Lines = std::vector<std::string>;
using WalkTest = FakeEngineTest;

// The same packing as DosValue in the pure tables test, written as one expression.
uint32_t DosValue(int year, int month, int day, int hour, int minute, int second) {
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (month << 5) | day;
  return (date << 16) | (hour << 11) | (minute << 5) | (second / 2);
}

// With no headers only the open and close are reported, and TotalFiles stays 0.
TEST_F(WalkTest, ArchiveWithoutFiles) {
  EXPECT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_EQ(log_, (Lines{"Error 0 OpenArchive", "Error 0 CloseArchive"}));
  EXPECT_EQ(rar_->ArchiveInformation().TotalFiles(), 0);
}

TEST_F(WalkTest, CleanScanEventOrder) {
  script_->headers = {FakeFile(L"a.txt"), FakeFile(L"docs/b.txt")};
  EXPECT_TRUE(rar_->OpenFile(archive_path_));
  // For each file, the walk reports code 0 after reading the header, then List, then Processed
  // with the result, then code 0 after processing. Reaching the end of the headers adds no report.
  EXPECT_EQ(log_, (Lines{"Error 0 OpenArchive", "Error 0 ListFiles", "List a.txt", "Processed a.txt ListFiles 0",
                        "Error 0 ListFiles", "Error 0 ListFiles", "List docs/b.txt",
                        "Processed docs/b.txt ListFiles 0", "Error 0 ListFiles", "Error 0 CloseArchive"}));
  // A scan skips every file with RAR_SKIP and passes no destination.
  ASSERT_EQ(script_->processes.size(), 2u);
  for (const auto& call : script_->processes) {
    EXPECT_EQ(call.operation, RAR_SKIP);
    EXPECT_TRUE(call.dest_path_null && call.dest_name_null);
  }
}

TEST_F(WalkTest, FileItemFields) {
  FakeHeader header = FakeFile(L"docs/caf\u00e9.txt");
  // Dictionary code 3 sits in bits 5-7 next to the encrypted flag.
  header.flags = RHDF_ENCRYPTED | (3 << 5);
  header.pack_size = 7, header.pack_size_high = 1;
  header.unp_size = 0xFFFFFFFF, header.unp_size_high = 2;
  header.HostOS = 3;
  header.file_crc = 0x00ABCDEF;
  header.file_time = DosValue(2010, 1, 1, 12, 34, 56);
  header.unp_ver = 36;
  header.method = 0x35;
  header.file_attr = 0x81A4;
  // A file comment size sets FileComment on the archive information, while the item's own Comment
  // stays empty.
  header.cmt_size = 4;
  script_->headers = {header};
  ASSERT_TRUE(rar_->OpenFile(archive_path_));
  ASSERT_EQ(items_.size(), 1u);
  const TRARFileItem& item = items_[0];
  EXPECT_EQ(item.FileName, "docs/caf\xC3\xA9.txt");
  EXPECT_EQ(item.FileNameW, L"docs/caf\u00e9.txt");
  // The sizes join their high and low words: 1 * 2^32 + 7 and 2 * 2^32 + 0xFFFFFFFF.
  EXPECT_EQ(item.PackedSize, 4294967296LL + 7);
  EXPECT_EQ(item.UnpackedSize, 2 * 4294967296LL + 0xFFFFFFFFLL);
  EXPECT_EQ(item.HostOS, "Unix");
  EXPECT_EQ(item.CRC32, "ABCDEF");
  EXPECT_EQ(item.Attributes, 0x81A4);
  EXPECT_TRUE(item.Comment.empty());
  EXPECT_DOUBLE_EQ(item.Time, 40179.0 + (12 * 3600 + 34 * 60 + 56) / 86400.0);
  EXPECT_EQ(item.CompressionMethod, 0x35u);
  EXPECT_EQ(item.UnpackVersion, 36u);
  EXPECT_TRUE(item.Encrypted);
  EXPECT_TRUE(rar_->ArchiveInformation().FileComment());
}

// The narrow name fills the whole 1024-byte record with no zero, and the item's name must stop at
// the record's end.
TEST_F(WalkTest, FileNameOfAFullRecordStaysWithinIt) {
  FakeHeader header = FakeFile(std::wstring(1024, L'n'));
  header.name = std::string(1024, 'n');  // no terminating zero inside the record
  script_->headers = {header};
  ASSERT_TRUE(rar_->OpenFile(archive_path_));
  ASSERT_EQ(items_.size(), 1u);
  EXPECT_EQ(items_[0].FileName.size(), 1024u);
  EXPECT_EQ(items_[0].FileNameW.size(), 1024u);
}

TEST_F(WalkTest, ArchiveInformationAccumulates) {
  auto make = [](const wchar_t* name, UINT flags, UINT attr, UINT unp_ver, UINT host, UINT unp, UINT pack) {
    FakeHeader header = FakeFile(name, unp, pack);
    header.flags = flags;
    header.file_attr = attr;
    header.unp_ver = unp_ver;
    header.HostOS = host;
    return header;
  };
  // Only "a" and "b" count as files. Attribute 48 includes 16 but is not exactly 16. The sizes
  // still add up over all five headers: packed 50+300+1+3 = 354 and unpacked 100+1000+1+7 = 1108.
  // Solid comes from "a" and Encryption from "b". The host comes from the last header, dir3 with
  // host 1.
  script_->headers = {
      make(L"a", 1 << 5 | RHDF_SOLID, 0x20, 29, 0, 100, 50),
      make(L"dir1", RHDF_DIRECTORY, 0x10, 20, 2, 0, 0),             // directory by its dictionary code
      make(L"dir2", 4 << 5, 16, 20, 2, 1, 1),                      // directory by attribute 16 exactly
      make(L"b", 2 << 5 | RHDF_ENCRYPTED, 48, 36, 3, 1000, 300),  // attribute 48 is a file
      make(L"dir3", RHDF_DIRECTORY, 0, 29, 1, 7, 3),
  };
  ASSERT_TRUE(rar_->OpenFile(archive_path_));
  const TRARArchiveInformation& info = rar_->ArchiveInformation();
  EXPECT_EQ(items_.size(), 5u);
  EXPECT_EQ(info.TotalFiles(), 2);
  EXPECT_EQ(info.DictionarySize(), 262144);  // from "b", the last file; directories leave it
  EXPECT_EQ(info.ArchiverMajorVersion(), 3u);
  EXPECT_EQ(info.ArchiverMinorVersion(), 6u);
  EXPECT_EQ(info.HostOS(), "IBM OS/2");  // the last header decides
  EXPECT_EQ(info.CompressedSize(), 354);
  EXPECT_EQ(info.UnCompressedSize(), 1108);
  EXPECT_TRUE(info.Solid());
  EXPECT_TRUE(info.Encryption());
  EXPECT_FALSE(info.MultiVolume());
  EXPECT_FALSE(info.FileComment());
}

TEST_F(WalkTest, VersionKeepsTheHighest) {
  const std::pair<std::vector<UINT>, std::pair<UINT, UINT>> cases[] = {
      {{29, 20, 36}, {3, 6}}, {{29}, {2, 9}}, {{50, 36}, {5, 0}}, {{70}, {7, 0}}};
  for (const auto& [Versions, Expected] : cases) {
    script_->headers.clear();
    for (UINT v : Versions) {
      script_->headers.push_back(FakeFile(L"f"));
      script_->headers.back().unp_ver = v;
    }
    ASSERT_TRUE(rar_->OpenFile(archive_path_));
    EXPECT_EQ(rar_->ArchiveInformation().ArchiverMajorVersion(), Expected.first);
    EXPECT_EQ(rar_->ArchiveInformation().ArchiverMinorVersion(), Expected.second);
  }
}

TEST_F(WalkTest, DictSizeFieldGivesDictionariesAboveFourMiB) {
  FakeHeader header = FakeFile(L"big");
  header.flags = 6 << 5;
  // 262144 KiB wins over code 6, which alone would give only 4 MiB.
  header.dict_size = 256 * 1024;  // 256 MiB, in KiB
  script_->headers = {header};
  ASSERT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_EQ(rar_->ArchiveInformation().DictionarySize(), 256LL * 1024 * 1024);
}

// One file split over three headers: the first is split after, the middle both ways, the last
// split before. The packed sizes are 100, 200 and 50, and each header says 1000 unpacked.
std::vector<FakeHeader> ThreePartFile() {
  std::vector<FakeHeader> parts = {FakeFile(L"big.bin", 1000, 100), FakeFile(L"big.bin", 1000, 200),
                                    FakeFile(L"big.bin", 1000, 50)};
  parts[0].flags = RHDF_SPLITAFTER;
  parts[1].flags = RHDF_SPLITBEFORE | RHDF_SPLITAFTER;
  parts[2].flags = RHDF_SPLITBEFORE;
  return parts;
}

// Joined, the parts give one item with 100+200+50 = 350 packed, while the unpacked 1000 counts
// once (1000+10 = 1010). The four processes are the three parts and after.txt.
TEST_F(WalkTest, SplitFileJoinedWhenReadingToTheEnd) {
  script_->headers = ThreePartFile();
  script_->headers.push_back(FakeFile(L"after.txt", 10, 5));
  ASSERT_TRUE(rar_->OpenFile(archive_path_));
  ASSERT_EQ(items_.size(), 2u);
  EXPECT_EQ(items_[0].PackedSize, 350);
  EXPECT_EQ(items_[1].PackedSize, 5);
  EXPECT_EQ(rar_->ArchiveInformation().CompressedSize(), 355);
  EXPECT_EQ(rar_->ArchiveInformation().UnCompressedSize(), 1010);
  EXPECT_EQ(rar_->ArchiveInformation().TotalFiles(), 2);
  EXPECT_TRUE(rar_->ArchiveInformation().MultiVolume());
  // Every part is still processed and reported; only the listing is joined.
  EXPECT_EQ(script_->processes.size(), 4u);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "List big.bin"), 1);
}

// Without joining, each part is its own item and is counted in TotalFiles, though the packed total
// is still 350.
TEST_F(WalkTest, SplitPartsListedSeparatelyWithoutJoining) {
  rar_->ReadMultiVolumeToEnd = false;
  script_->headers = ThreePartFile();
  ASSERT_TRUE(rar_->OpenFile(archive_path_));
  ASSERT_EQ(items_.size(), 3u);
  EXPECT_EQ(items_[0].PackedSize, 100);
  EXPECT_EQ(items_[1].PackedSize, 200);
  EXPECT_EQ(items_[2].PackedSize, 50);
  EXPECT_EQ(rar_->ArchiveInformation().CompressedSize(), 350);
  EXPECT_EQ(rar_->ArchiveInformation().TotalFiles(), 3);
  EXPECT_TRUE(rar_->ArchiveInformation().MultiVolume());
}

// The first walk holds only a first part, so nothing is listed. The second holds only a last part
// and lists it with its own 50. This shows the earlier 100 was not carried over.
TEST_F(WalkTest, SplitTotalDoesNotLeakIntoTheNextWalk) {
  script_->headers = {ThreePartFile()[0]};  // the walk ends before the file does
  ASSERT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_TRUE(items_.empty());
  script_->headers = {ThreePartFile()[2]};  // an archive opened at its last volume
  ASSERT_TRUE(rar_->OpenFile(archive_path_));
  ASSERT_EQ(items_.size(), 1u);
  EXPECT_EQ(items_[0].PackedSize, 50);
}

TEST_F(WalkTest, ProcessingFailureWithAndWithoutForceTestToEnd) {
  struct Case {
    bool force;
    Lines expected;
    size_t processed;
  };
  // In both cases the Processed event carries 12 for "b" and the scan returns false. With
  // ForceTestToEnd the walk reports 0 after "b" and goes on to "c". Without it, 12 is reported
  // under ListFiles and "c" is never processed.
  const Case cases[] = {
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
  for (const auto& c : cases) {
    script_->headers = {FakeFile(L"a"), FakeFile(L"b"), FakeFile(L"c")};
    script_->headers[1].process_result = ERAR_BAD_DATA;
    script_->processes.clear();
    log_.clear();
    rar_->ForceTestToEnd = c.force;
    EXPECT_FALSE(rar_->OpenFile(archive_path_)) << c.force;
    EXPECT_EQ(log_, c.expected) << c.force;
    EXPECT_EQ(script_->processes.size(), c.processed) << c.force;
  }
}

TEST_F(WalkTest, FailedHeaderReadEndsTheWalkWithoutReportingAFileTwice) {
  script_->headers = {FakeFile(L"a", 10, 5), FakeFile(L"b")};
  // The failed read is reported as 12 under ListFiles, and "a" is not listed again although the
  // record still holds it. The totals count "a" alone.
  script_->headers[1].read_result = ERAR_BAD_DATA;  // the record keeps "a"
  EXPECT_FALSE(rar_->OpenFile(archive_path_));
  EXPECT_EQ(log_, (Lines{"Error 0 OpenArchive", "Error 0 ListFiles", "List a", "Processed a ListFiles 0",
                        "Error 0 ListFiles", "Error 12 ListFiles", "Error 0 CloseArchive"}));
  EXPECT_EQ(rar_->ArchiveInformation().TotalFiles(), 1);
  EXPECT_EQ(rar_->ArchiveInformation().CompressedSize(), 5);
  EXPECT_EQ(script_->processes.size(), 1u);
}

TEST_F(WalkTest, AbortFromAHandlerStopsBeforeTheNextHeaderAndIsNoFailure) {
  script_->headers = {FakeFile(L"a"), FakeFile(L"b")};
  // The current file is still processed, no further header is read, and the scan returns true.
  // Aborted stays set until the next operation clears it.
  rar_->OnListFile = [&](TRAR* sender, const TRARFileItem&) { sender->Abort(); };
  EXPECT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_TRUE(rar_->Aborted());
  EXPECT_EQ(script_->read_calls, 1);
  EXPECT_EQ(script_->processes.size(), 1u) << "the current file is finished";
  rar_->OnListFile = nullptr;
  EXPECT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_FALSE(rar_->Aborted()) << "cleared by the next operation";
}

TEST_F(WalkTest, ExceptionFromAHandlerFailsTheWalkAndStillCloses) {
  script_->headers = {FakeFile(L"a"), FakeFile(L"b")};
  // OpenFile returns false instead of letting the exception through. The archive is still closed,
  // and that close is the last report.
  rar_->OnListFile = [](TRAR*, const TRARFileItem&) { throw std::runtime_error("handler failed"); };
  EXPECT_FALSE(rar_->OpenFile(archive_path_));
  EXPECT_EQ(script_->read_calls, 1);
  EXPECT_FALSE(script_->archive_open);
  EXPECT_EQ(log_.back(), "Error 0 CloseArchive");
}

TEST_F(WalkTest, ArchiveRemovedDuringTheScanIsStillClosedInTheEngine) {
  script_->headers = {FakeFile(L"a")};
  // Deleting the archive file during the scan does not prevent the engine close: exactly one close
  // is made.
  rar_->OnListFile = [&](TRAR*, const TRARFileItem&) { std::filesystem::remove(archive_path_); };
  EXPECT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_EQ(script_->close_calls, 1);
  EXPECT_FALSE(script_->archive_open);
}

TEST_F(WalkTest, TestModeTestsEveryFile) {
  script_->headers = {FakeFile(L"a"), FakeFile(L"b")};
  // The scan runs quietly first, then the failure is scripted. The test walk emits no List events
  // and reports Processed under Test. With the default ForceTestToEnd, the failure of "a" does not
  // stop "b", yet the walk returns false. The archive is opened in extract mode.
  ASSERT_TRUE(ScanQuietly());
  script_->headers[0].process_result = ERAR_BAD_DATA;
  EXPECT_FALSE(RARTestAccess::TestWalk(*rar_));
  EXPECT_EQ(log_, (Lines{"Error 0 OpenArchive", "Error 0 ListFiles", "Processed a Test 12", "Error 0 ListFiles",
                        "Error 0 ListFiles", "Processed b Test 0", "Error 0 ListFiles", "Error 0 CloseArchive"}));
  ASSERT_EQ(script_->processes.size(), 2u);
  EXPECT_EQ(script_->processes[0].operation, RAR_TEST);
  EXPECT_EQ(script_->opens.back().open_mode, static_cast<UINT>(RAR_OM_EXTRACT));
}

}  // namespace
}  // namespace orvelle::component

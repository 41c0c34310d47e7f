// The component's life, the binding of the engine library and the open/close of archives.
#include <dlfcn.h>

#include "fake_engine_test.h"

namespace orvelle::component {
namespace {

using Lines = std::vector<std::string>;

// A fresh component has these defaults, has loaded nothing, and raises no OnError when it is
// destroyed.
TEST(ComponentModel, NewComponentDefaultsAndQuietDestruction) {
  bool any_event = false;
  {
    TRAR rar;
    rar.OnError = [&](TRAR*, int32_t, TRAROperation) { any_event = true; };
    EXPECT_EQ(rar.Version(), L"2.0");
    EXPECT_EQ(rar.DllName, "libunrar.so");
    EXPECT_TRUE(rar.ReadMultiVolumeToEnd);
    EXPECT_TRUE(rar.AutoNextVolumeOnList);
    EXPECT_TRUE(rar.ForceTestToEnd);
    EXPECT_FALSE(rar.IsDLLLoaded());
    EXPECT_FALSE(rar.Aborted());
    const TRARArchiveInformation& info = rar.ArchiveInformation();
    EXPECT_TRUE(info.FileName().empty() && info.HostOS().empty() && info.Comment().empty());
    // The four counts are checked together through one sum.
    EXPECT_EQ(info.TotalFiles() + info.DictionarySize() + info.CompressedSize() + info.UnCompressedSize(), 0);
    EXPECT_EQ(info.ArchiverMajorVersion() + info.ArchiverMinorVersion(), 0u);
    EXPECT_FALSE(info.Encryption() || info.Solid() || info.HeaderEncrypted() || info.MultiVolume() ||
                 info.ArchiveComment() || info.FileComment() || info.Signed() || info.Locked() || info.Recovery() ||
                 info.SFX() || info.Scanned());
  }
  EXPECT_FALSE(any_event);
}

// The three calls produce only two expected reports, so the failed Extract adds none. LoadDLL and
// OpenFile each report code 99 under LoadDLL.
TEST(ComponentModel, UnloadableLibraryReports99WithoutMessage) {
  std::vector<std::string> messages;
  SetRARMessageHook([&](const std::string&, const std::string& text) { messages.push_back(text); });
  // The empty name is one of the cases and must fail like a missing file.
  for (const std::string name : {"", "no-such-engine-library.so", "/nonexistent/libunrar.so"}) {
    TRAR rar;
    rar.DllName = name;
    Lines log;
    rar.OnError = [&](TRAR*, int32_t code, TRAROperation operation) {
      log.push_back(std::to_string(code) + " " + OperationName(operation));
    };
    EXPECT_FALSE(rar.LoadDLL()) << name;
    EXPECT_FALSE(rar.IsDLLLoaded()) << name;
    EXPECT_FALSE(rar.OpenFile("whatever.rar")) << name;
    EXPECT_FALSE(rar.Extract(L"out", true, nullptr)) << name;
    EXPECT_EQ(log, (Lines{"99 LoadDLL", "99 LoadDLL"})) << name;
    EXPECT_TRUE(rar.ArchiveInformation().FileName().empty()) << "information untouched when nothing loads";
  }
  SetRARMessageHook(nullptr);
  // A load failure is reported only through OnError and never produces message text.
  EXPECT_TRUE(messages.empty());
}

// Every entry point is required, even those the component never calls.
class MissingEntryPointTest : public ::testing::TestWithParam<const char*> {};

// Each parameter names one entry point, and FAKE_UNRAR_DIR holds a fake library built without that
// function.
TEST_P(MissingEntryPointTest, LoadingFailsAndReleasesTheLibrary) {
  const std::string path = std::string(FAKE_UNRAR_DIR) + "/libfake_unrar_without_" + GetParam() + ".so";
  // With RTLD_NOLOAD, dlopen returns a handle only for a library that is already loaded, and loads
  // nothing. A null result before shows the test starts unloaded. A null result after shows the
  // failed LoadDLL let the library go.
  ASSERT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  TRAR rar;
  rar.DllName = path;
  EXPECT_FALSE(rar.LoadDLL());
  EXPECT_FALSE(rar.IsDLLLoaded());
  EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library was not released";
}

// The name generator uses each entry-point name as the test suffix, so a failure names the missing
// function. There are twelve values.
INSTANTIATE_TEST_SUITE_P(EachEntryPoint, MissingEntryPointTest,
                         ::testing::Values("RAROpenArchive", "RAROpenArchiveEx", "RARCloseArchive", "RARReadHeader",
                                           "RARReadHeaderEx", "RARProcessFile", "RARProcessFileW", "RARSetCallback",
                                           "RARSetChangeVolProc", "RARSetProcessDataProc", "RARSetPassword",
                                           "RARGetDllVersion"),
                         [](const auto& Info) { return std::string(Info.param); });

// A library with all twelve entry points that needs a symbol defined nowhere is refused when it loads,
// not when the first call finds the symbol missing and the dynamic linker ends the program.
TEST(ComponentModel, EngineWithAnUnresolvedSymbolFailsToLoad) {
  TRAR rar;
  rar.DllName = std::string(FAKE_UNRAR_DIR) + "/libfake_unrar_unresolved.so";
  Lines log;
  rar.OnError = [&](TRAR*, int32_t code, TRAROperation operation) {
    log.push_back(std::to_string(code) + " " + OperationName(operation));
  };
  // Unlike the unloadable names above, the later failed OpenFile adds no second report, so the log
  // holds a single entry.
  EXPECT_FALSE(rar.LoadDLL());
  EXPECT_FALSE(rar.IsDLLLoaded());
  EXPECT_FALSE(rar.OpenFile("whatever.rar"));
  EXPECT_EQ(log, (Lines{"99 LoadDLL"}));
}

using LoadingTest = FakeEngineTest;

// Version 3 counts as old. Across two scans and an extraction, the warning appears once and the
// engine's version is queried once.
TEST_F(LoadingTest, OldEngineWarnsOnceAndWorkGoesOn) {
  script_->version = 3;
  script_->headers = {FakeFile(L"a.txt")};
  EXPECT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_TRUE(rar_->Extract(WideFolder() + L"/out", true, nullptr));
  // The hook joins caption and text, so "error" here is the caption.
  EXPECT_EQ(messages_, (Lines{"error: please download the newest \"libunrar.so\" file. See https://orvelle.org/engine"}));
  EXPECT_EQ(script_->version_calls, 1);
}

TEST_F(LoadingTest, CurrentEngineGivesNoWarning) {
  script_->version = 4;
  EXPECT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_TRUE(messages_.empty());
}

// A list opens with split parts when ReadMultiVolumeToEnd is set and plainly otherwise. Extraction
// opens in extract mode whatever that setting is.
TEST_F(LoadingTest, OpenRecordAndModes) {
  struct Case {
    bool extract;
    bool ReadMultiVolumeToEnd;
    UINT mode;
  };
  const Case cases[] = {{false, true, RAR_OM_LIST_INCSPLIT}, {false, false, RAR_OM_LIST}, {true, true, RAR_OM_EXTRACT},
                        {true, false, RAR_OM_EXTRACT}};
  for (const auto& c : cases) {
    script_->opens.clear();
    rar_->ReadMultiVolumeToEnd = c.ReadMultiVolumeToEnd;
    EXPECT_TRUE(c.extract ? rar_->Extract(WideFolder(), true, nullptr) : rar_->OpenFile(archive_path_));
    ASSERT_EQ(script_->opens.size(), 1u);
    // The open is checked in each case for the narrow name, a null wide name, a 65536-byte comment
    // buffer and zeroed remaining fields.
    const FakeOpenCall& open = script_->opens[0];
    EXPECT_EQ(open.open_mode, c.mode);
    EXPECT_EQ(open.arc_name, archive_path_);
    EXPECT_TRUE(open.arc_name_w_null);
    EXPECT_TRUE(open.comment_buffer_given);
    EXPECT_EQ(open.cmt_buf_size, 65536u);
    EXPECT_TRUE(open.presets_zero);
  }
  // The callback's user data is the TRAR pointer itself.
  EXPECT_EQ(script_->callback_user_data, reinterpret_cast<LPARAM>(rar_.get()));
  EXPECT_TRUE(script_->header_comment_buffer_null);
  EXPECT_FALSE(script_->archive_open) << "every operation closes its archive";
}

// A successful open and close are each reported with code 0. The scan records the file name and
// marks the information Scanned.
TEST_F(LoadingTest, SuccessfulOpenAndCloseReportZero) {
  EXPECT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_EQ(log_, (Lines{"Error 0 OpenArchive", "Error 0 CloseArchive"}));
  EXPECT_TRUE(rar_->ArchiveInformation().Scanned());
  EXPECT_EQ(rar_->ArchiveInformation().FileName(), archive_path_);
}

// ERAR_EOPEN is reported as 15 under OpenArchive, and no header read or close follows. The
// information still gets the file name and Scanned, even though the open failed.
TEST_F(LoadingTest, RefusedOpenReportsTheEngineCode) {
  script_->open_result = ERAR_EOPEN;
  EXPECT_FALSE(rar_->OpenFile(archive_path_));
  EXPECT_EQ(log_, (Lines{"Error 15 OpenArchive"}));
  EXPECT_EQ(script_->close_calls, 0);
  EXPECT_EQ(script_->read_calls, 0);
  EXPECT_TRUE(rar_->ArchiveInformation().Scanned());
  EXPECT_EQ(rar_->ArchiveInformation().FileName(), archive_path_);
}

// After a refused close, the next OpenFile first retries that close. When the retry fails it opens
// nothing and reports the close failure again at its end. Once closes succeed, the log shows the
// old handle closing, the new open, and its close.
TEST_F(LoadingTest, RefusedCloseKeepsTheHandleAndIsRetriedBeforeTheNextOpen) {
  script_->close_result = ERAR_ECLOSE;
  EXPECT_FALSE(rar_->OpenFile(archive_path_));
  EXPECT_EQ(log_, (Lines{"Error 0 OpenArchive", "Error 17 CloseArchive"}));

  log_.clear();
  EXPECT_FALSE(rar_->OpenFile(archive_path_));
  EXPECT_EQ(log_, (Lines{"Error 17 CloseArchive", "Error 17 CloseArchive"}));  // before the open, then at the end
  // The count stays at 1 across both failing calls.
  EXPECT_EQ(script_->opens.size(), 1u) << "no open while the old archive could not be closed";

  script_->close_result = 0;
  log_.clear();
  EXPECT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_EQ(log_, (Lines{"Error 0 CloseArchive", "Error 0 OpenArchive", "Error 0 CloseArchive"}));
}

// Each flag set alone must turn on its own property and leave the other five false. The
// member-pointer table lets one loop check all six getters.
TEST_F(LoadingTest, ArchiveFlagsSetTheirProperties) {
  using Getter = bool (TRARArchiveInformation::*)() const;
  const std::pair<UINT, Getter> cases[] = {
      {ROADF_LOCK, &TRARArchiveInformation::Locked},       {ROADF_SIGNED, &TRARArchiveInformation::Signed},
      {ROADF_RECOVERY, &TRARArchiveInformation::Recovery}, {ROADF_SOLID, &TRARArchiveInformation::Solid},
      {ROADF_ENCHEADERS, &TRARArchiveInformation::HeaderEncrypted},
  };
  const Getter all[] = {&TRARArchiveInformation::Locked, &TRARArchiveInformation::Signed,
                        &TRARArchiveInformation::Recovery, &TRARArchiveInformation::Solid,
                        &TRARArchiveInformation::HeaderEncrypted, &TRARArchiveInformation::MultiVolume};
  for (const auto& [Bit, Property] : cases) {
    script_->archive_flags = Bit;
    ASSERT_TRUE(rar_->OpenFile(archive_path_));
    for (Getter other : all)
      EXPECT_EQ((rar_->ArchiveInformation().*other)(), other == Property) << "flag " << Bit;
  }
  // These volume flags set none of the six properties, MultiVolume included. The walk tests see
  // MultiVolume set by split-file headers.
  script_->archive_flags = ROADF_VOLUME | ROADF_FIRSTVOLUME | ROADF_NEWNUMBERING;
  ASSERT_TRUE(rar_->OpenFile(archive_path_));
  for (Getter property : all) EXPECT_FALSE((rar_->ArchiveInformation().*property)());
}

// The engine's comment state is applied after a successful open. RAR_CMT_READ copies the comment.
// The error codes 11, 12, 14 and 20 fail the scan under OpenArchive, and the archive is still
// closed. With ERAR_SMALL_BUF the comment flag sets ArchiveComment while Comment stays empty. The
// unlisted state 5 fails without any extra report.
TEST_F(LoadingTest, CommentStates) {
  struct Case {
    UINT state;
    UINT flags;
    bool opened;
    Lines reports;
    bool archive_comment;
    std::string Comment;
  };
  const Case cases[] = {
      {RAR_CMT_NONE, ROADF_COMMENT, true, {"Error 0 OpenArchive", "Error 0 CloseArchive"}, false, ""},
      {RAR_CMT_READ, ROADF_COMMENT, true, {"Error 0 OpenArchive", "Error 0 CloseArchive"}, true, "Hello\nworld"},
      {ERAR_NO_MEMORY, 0, false, {"Error 0 OpenArchive", "Error 11 OpenArchive", "Error 0 CloseArchive"}, false, ""},
      {ERAR_BAD_DATA, 0, false, {"Error 0 OpenArchive", "Error 12 OpenArchive", "Error 0 CloseArchive"}, false, ""},
      {ERAR_UNKNOWN_FORMAT, 0, false, {"Error 0 OpenArchive", "Error 14 OpenArchive", "Error 0 CloseArchive"}, false, ""},
      {ERAR_SMALL_BUF, ROADF_COMMENT, false, {"Error 0 OpenArchive", "Error 20 OpenArchive", "Error 0 CloseArchive"}, true, ""},
      {5, 0, false, {"Error 0 OpenArchive", "Error 0 CloseArchive"}, false, ""},
  };
  for (const auto& c : cases) {
    script_->cmt_state = c.state;
    script_->archive_flags = c.flags;
    // The comment text is the same in every case, so only the state decides whether it is copied.
    script_->Comment = "Hello\nworld";
    // Resetting the counter makes the check below count only this case's walk. A successful scan
    // of the empty header list makes exactly one header read.
    script_->read_calls = 0;
    log_.clear();
    EXPECT_EQ(rar_->OpenFile(archive_path_), c.opened) << c.state;
    EXPECT_EQ(log_, c.reports) << c.state;
    EXPECT_EQ(rar_->ArchiveInformation().ArchiveComment(), c.archive_comment) << c.state;
    EXPECT_EQ(rar_->ArchiveInformation().Comment(), c.Comment) << c.state;
    EXPECT_EQ(script_->read_calls, c.opened ? 1 : 0) << "no walk after an unreadable comment";
  }
}

// The archive is scanned quietly first. A too-small comment buffer on the extraction's open then
// fails Extract before any file is processed.
TEST_F(LoadingTest, CommentTooLargeAlsoStopsExtraction) {
  script_->headers = {FakeFile(L"a.txt")};
  ASSERT_TRUE(ScanQuietly());
  script_->cmt_state = ERAR_SMALL_BUF;
  EXPECT_FALSE(rar_->Extract(WideFolder() + L"/out", true, nullptr));
  EXPECT_TRUE(script_->processes.empty());
}

TEST_F(LoadingTest, SelfExtractorDetection) {
  // The first block is 0x40 bytes long and begins with "MZ". It stores 0x40 at offset 0x3C, which
  // is exactly where the second block begins. The second block begins "PE\0\0", then 20 zero
  // bytes, then two bytes at its offsets 24 and 25.
  std::string pe32(0x40, '\0');
  pe32[0] = 'M', pe32[1] = 'Z', pe32[0x3C] = 0x40;
  std::string pe = std::string("PE\0\0", 4) + std::string(20, '\0') + "\x0b\x01" + std::string(100, '\0');
  WriteFile(archive_path_, pe32 + pe);
  ASSERT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_TRUE(rar_->ArchiveInformation().SFX());

  // Offset 25 is the second of the two bytes after the 20 zeros (4 + 20 + 1).
  pe[25] = 0x02;  // PE32+: a 64-bit program is not accepted
  WriteFile(archive_path_, pe32 + pe);
  ASSERT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_FALSE(rar_->ArchiveInformation().SFX());
}

// Reset empties the file name, clears Scanned and sets the totals back to zero.
TEST_F(LoadingTest, ResetClearsFileNameAndScanned) {
  script_->headers = {FakeFile(L"a.txt")};
  ASSERT_TRUE(rar_->OpenFile(archive_path_));
  ASSERT_TRUE(rar_->ArchiveInformation().Scanned());
  rar_->ArchiveInformation().Reset();
  EXPECT_TRUE(rar_->ArchiveInformation().FileName().empty());
  EXPECT_FALSE(rar_->ArchiveInformation().Scanned());
  EXPECT_EQ(rar_->ArchiveInformation().TotalFiles(), 0);
}

}  // namespace
}  // namespace orvelle::component

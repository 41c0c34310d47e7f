// The component's life, the binding of the engine library and the open/close of archives.
#include <dlfcn.h>

#include "FakeEngineTest.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ComponentModel, NewComponentDefaultsAndQuietDestruction) {
  bool AnyEvent = false;
  {
    TRAR Rar;
    Rar.OnError = [&](TRAR*, int32_t, TRAROperation) { AnyEvent = true; };
    EXPECT_EQ(Rar.Version(), L"2.0");
    EXPECT_EQ(Rar.DllName, "libunrar.so");
    EXPECT_TRUE(Rar.ReadMultiVolumeToEnd);
    EXPECT_TRUE(Rar.AutoNextVolumeOnList);
    EXPECT_TRUE(Rar.ForceTestToEnd);
    EXPECT_FALSE(Rar.IsDLLLoaded());
    EXPECT_FALSE(Rar.Aborted());
    const TRARArchiveInformation& Info = Rar.ArchiveInformation();
    EXPECT_TRUE(Info.FileName().empty() && Info.HostOS().empty() && Info.Comment().empty());
    EXPECT_EQ(Info.TotalFiles() + Info.DictionarySize() + Info.CompressedSize() + Info.UnCompressedSize(), 0);
    EXPECT_EQ(Info.ArchiverMajorVersion() + Info.ArchiverMinorVersion(), 0u);
    EXPECT_FALSE(Info.Encryption() || Info.Solid() || Info.HeaderEncrypted() || Info.MultiVolume() ||
                 Info.ArchiveComment() || Info.FileComment() || Info.Signed() || Info.Locked() || Info.Recovery() ||
                 Info.SFX() || Info.Scanned());
  }
  EXPECT_FALSE(AnyEvent);
}

TEST(ComponentModel, UnloadableLibraryReports99WithoutMessage) {
  std::vector<std::string> Messages;
  SetRARMessageHook([&](const std::string&, const std::string& Text) { Messages.push_back(Text); });
  for (const std::string Name : {"", "no-such-engine-library.so", "/nonexistent/libunrar.so"}) {
    TRAR Rar;
    Rar.DllName = Name;
    Lines Log;
    Rar.OnError = [&](TRAR*, int32_t Code, TRAROperation Operation) {
      Log.push_back(std::to_string(Code) + " " + OperationName(Operation));
    };
    EXPECT_FALSE(Rar.LoadDLL()) << Name;
    EXPECT_FALSE(Rar.IsDLLLoaded()) << Name;
    EXPECT_FALSE(Rar.OpenFile("whatever.rar")) << Name;
    EXPECT_FALSE(Rar.Extract(L"out", true, nullptr)) << Name;
    EXPECT_EQ(Log, (Lines{"99 LoadDLL", "99 LoadDLL"})) << Name;
    EXPECT_TRUE(Rar.ArchiveInformation().FileName().empty()) << "information untouched when nothing loads";
  }
  SetRARMessageHook(nullptr);
  EXPECT_TRUE(Messages.empty());
}

// Every entry point is required, even those the component never calls.
class MissingEntryPointTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MissingEntryPointTest, LoadingFailsAndReleasesTheLibrary) {
  const std::string Path = std::string(FAKE_UNRAR_DIR) + "/libfake_unrar_without_" + GetParam() + ".so";
  ASSERT_EQ(::dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  TRAR Rar;
  Rar.DllName = Path;
  EXPECT_FALSE(Rar.LoadDLL());
  EXPECT_FALSE(Rar.IsDLLLoaded());
  EXPECT_EQ(::dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library was not released";
}

INSTANTIATE_TEST_SUITE_P(EachEntryPoint, MissingEntryPointTest,
                         ::testing::Values("RAROpenArchive", "RAROpenArchiveEx", "RARCloseArchive", "RARReadHeader",
                                           "RARReadHeaderEx", "RARProcessFile", "RARProcessFileW", "RARSetCallback",
                                           "RARSetChangeVolProc", "RARSetProcessDataProc", "RARSetPassword",
                                           "RARGetDllVersion"),
                         [](const auto& Info) { return std::string(Info.param); });

// A library with all twelve entry points that needs a symbol defined nowhere is refused when it loads,
// not when the first call finds the symbol missing and the dynamic linker ends the program.
TEST(ComponentModel, EngineWithAnUnresolvedSymbolFailsToLoad) {
  TRAR Rar;
  Rar.DllName = std::string(FAKE_UNRAR_DIR) + "/libfake_unrar_unresolved.so";
  Lines Log;
  Rar.OnError = [&](TRAR*, int32_t Code, TRAROperation Operation) {
    Log.push_back(std::to_string(Code) + " " + OperationName(Operation));
  };
  EXPECT_FALSE(Rar.LoadDLL());
  EXPECT_FALSE(Rar.IsDLLLoaded());
  EXPECT_FALSE(Rar.OpenFile("whatever.rar"));
  EXPECT_EQ(Log, (Lines{"99 LoadDLL"}));
}

using LoadingTest = FakeEngineTest;

TEST_F(LoadingTest, OldEngineWarnsOnceAndWorkGoesOn) {
  Script->Version = 3;
  Script->Headers = {FakeFile(L"a.txt")};
  EXPECT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_TRUE(Rar->Extract(WideFolder() + L"/out", true, nullptr));
  EXPECT_EQ(Messages, (Lines{"error: please download the newest \"libunrar.so\" file. See https://orvelle.org/engine"}));
  EXPECT_EQ(Script->VersionCalls, 1);
}

TEST_F(LoadingTest, CurrentEngineGivesNoWarning) {
  Script->Version = 4;
  EXPECT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_TRUE(Messages.empty());
}

TEST_F(LoadingTest, OpenRecordAndModes) {
  struct Case {
    bool Extract;
    bool ReadMultiVolumeToEnd;
    UINT Mode;
  };
  const Case Cases[] = {{false, true, RAR_OM_LIST_INCSPLIT}, {false, false, RAR_OM_LIST}, {true, true, RAR_OM_EXTRACT},
                        {true, false, RAR_OM_EXTRACT}};
  for (const auto& C : Cases) {
    Script->Opens.clear();
    Rar->ReadMultiVolumeToEnd = C.ReadMultiVolumeToEnd;
    EXPECT_TRUE(C.Extract ? Rar->Extract(WideFolder(), true, nullptr) : Rar->OpenFile(ArchivePath));
    ASSERT_EQ(Script->Opens.size(), 1u);
    const TFakeOpenCall& Open = Script->Opens[0];
    EXPECT_EQ(Open.OpenMode, C.Mode);
    EXPECT_EQ(Open.ArcName, ArchivePath);
    EXPECT_TRUE(Open.ArcNameWNull);
    EXPECT_TRUE(Open.CommentBufferGiven);
    EXPECT_EQ(Open.CmtBufSize, 65536u);
    EXPECT_TRUE(Open.PresetsZero);
  }
  EXPECT_EQ(Script->CallbackUserData, reinterpret_cast<LPARAM>(Rar.get()));
  EXPECT_TRUE(Script->HeaderCommentBufferNull);
  EXPECT_FALSE(Script->ArchiveOpen) << "every operation closes its archive";
}

TEST_F(LoadingTest, SuccessfulOpenAndCloseReportZero) {
  EXPECT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_EQ(Log, (Lines{"Error 0 OpenArchive", "Error 0 CloseArchive"}));
  EXPECT_TRUE(Rar->ArchiveInformation().Scanned());
  EXPECT_EQ(Rar->ArchiveInformation().FileName(), ArchivePath);
}

TEST_F(LoadingTest, RefusedOpenReportsTheEngineCode) {
  Script->OpenResult = ERAR_EOPEN;
  EXPECT_FALSE(Rar->OpenFile(ArchivePath));
  EXPECT_EQ(Log, (Lines{"Error 15 OpenArchive"}));
  EXPECT_EQ(Script->CloseCalls, 0);
  EXPECT_EQ(Script->ReadCalls, 0);
  EXPECT_TRUE(Rar->ArchiveInformation().Scanned());
  EXPECT_EQ(Rar->ArchiveInformation().FileName(), ArchivePath);
}

TEST_F(LoadingTest, RefusedCloseKeepsTheHandleAndIsRetriedBeforeTheNextOpen) {
  Script->CloseResult = ERAR_ECLOSE;
  EXPECT_FALSE(Rar->OpenFile(ArchivePath));
  EXPECT_EQ(Log, (Lines{"Error 0 OpenArchive", "Error 17 CloseArchive"}));

  Log.clear();
  EXPECT_FALSE(Rar->OpenFile(ArchivePath));
  EXPECT_EQ(Log, (Lines{"Error 17 CloseArchive", "Error 17 CloseArchive"}));  // before the open, then at the end
  EXPECT_EQ(Script->Opens.size(), 1u) << "no open while the old archive could not be closed";

  Script->CloseResult = 0;
  Log.clear();
  EXPECT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_EQ(Log, (Lines{"Error 0 CloseArchive", "Error 0 OpenArchive", "Error 0 CloseArchive"}));
}

TEST_F(LoadingTest, ArchiveFlagsSetTheirProperties) {
  using Getter = bool (TRARArchiveInformation::*)() const;
  const std::pair<UINT, Getter> Cases[] = {
      {ROADF_LOCK, &TRARArchiveInformation::Locked},       {ROADF_SIGNED, &TRARArchiveInformation::Signed},
      {ROADF_RECOVERY, &TRARArchiveInformation::Recovery}, {ROADF_SOLID, &TRARArchiveInformation::Solid},
      {ROADF_ENCHEADERS, &TRARArchiveInformation::HeaderEncrypted},
  };
  const Getter All[] = {&TRARArchiveInformation::Locked, &TRARArchiveInformation::Signed,
                        &TRARArchiveInformation::Recovery, &TRARArchiveInformation::Solid,
                        &TRARArchiveInformation::HeaderEncrypted, &TRARArchiveInformation::MultiVolume};
  for (const auto& [Bit, Property] : Cases) {
    Script->ArchiveFlags = Bit;
    ASSERT_TRUE(Rar->OpenFile(ArchivePath));
    for (Getter Other : All)
      EXPECT_EQ((Rar->ArchiveInformation().*Other)(), Other == Property) << "flag " << Bit;
  }
  Script->ArchiveFlags = ROADF_VOLUME | ROADF_FIRSTVOLUME | ROADF_NEWNUMBERING;
  ASSERT_TRUE(Rar->OpenFile(ArchivePath));
  for (Getter Property : All) EXPECT_FALSE((Rar->ArchiveInformation().*Property)());
}

TEST_F(LoadingTest, CommentStates) {
  struct Case {
    UINT State;
    UINT Flags;
    bool Opened;
    Lines Reports;
    bool ArchiveComment;
    std::string Comment;
  };
  const Case Cases[] = {
      {RAR_CMT_NONE, ROADF_COMMENT, true, {"Error 0 OpenArchive", "Error 0 CloseArchive"}, false, ""},
      {RAR_CMT_READ, ROADF_COMMENT, true, {"Error 0 OpenArchive", "Error 0 CloseArchive"}, true, "Hello\nworld"},
      {ERAR_NO_MEMORY, 0, false, {"Error 0 OpenArchive", "Error 11 OpenArchive", "Error 0 CloseArchive"}, false, ""},
      {ERAR_BAD_DATA, 0, false, {"Error 0 OpenArchive", "Error 12 OpenArchive", "Error 0 CloseArchive"}, false, ""},
      {ERAR_UNKNOWN_FORMAT, 0, false, {"Error 0 OpenArchive", "Error 14 OpenArchive", "Error 0 CloseArchive"}, false, ""},
      {ERAR_SMALL_BUF, ROADF_COMMENT, false, {"Error 0 OpenArchive", "Error 20 OpenArchive", "Error 0 CloseArchive"}, true, ""},
      {5, 0, false, {"Error 0 OpenArchive", "Error 0 CloseArchive"}, false, ""},
  };
  for (const auto& C : Cases) {
    Script->CmtState = C.State;
    Script->ArchiveFlags = C.Flags;
    Script->Comment = "Hello\nworld";
    Script->ReadCalls = 0;
    Log.clear();
    EXPECT_EQ(Rar->OpenFile(ArchivePath), C.Opened) << C.State;
    EXPECT_EQ(Log, C.Reports) << C.State;
    EXPECT_EQ(Rar->ArchiveInformation().ArchiveComment(), C.ArchiveComment) << C.State;
    EXPECT_EQ(Rar->ArchiveInformation().Comment(), C.Comment) << C.State;
    EXPECT_EQ(Script->ReadCalls, C.Opened ? 1 : 0) << "no walk after an unreadable comment";
  }
}

TEST_F(LoadingTest, CommentTooLargeAlsoStopsExtraction) {
  Script->Headers = {FakeFile(L"a.txt")};
  ASSERT_TRUE(ScanQuietly());
  Script->CmtState = ERAR_SMALL_BUF;
  EXPECT_FALSE(Rar->Extract(WideFolder() + L"/out", true, nullptr));
  EXPECT_TRUE(Script->Processes.empty());
}

TEST_F(LoadingTest, SelfExtractorDetection) {
  std::string Pe32(0x40, '\0');
  Pe32[0] = 'M', Pe32[1] = 'Z', Pe32[0x3C] = 0x40;
  std::string Pe = std::string("PE\0\0", 4) + std::string(20, '\0') + "\x0b\x01" + std::string(100, '\0');
  WriteFile(ArchivePath, Pe32 + Pe);
  ASSERT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_TRUE(Rar->ArchiveInformation().SFX());

  Pe[25] = 0x02;  // PE32+: a 64-bit program is not accepted
  WriteFile(ArchivePath, Pe32 + Pe);
  ASSERT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_FALSE(Rar->ArchiveInformation().SFX());
}

TEST_F(LoadingTest, ResetClearsFileNameAndScanned) {
  Script->Headers = {FakeFile(L"a.txt")};
  ASSERT_TRUE(Rar->OpenFile(ArchivePath));
  ASSERT_TRUE(Rar->ArchiveInformation().Scanned());
  Rar->ArchiveInformation().Reset();
  EXPECT_TRUE(Rar->ArchiveInformation().FileName().empty());
  EXPECT_FALSE(Rar->ArchiveInformation().Scanned());
  EXPECT_EQ(Rar->ArchiveInformation().TotalFiles(), 0);
}

}  // namespace

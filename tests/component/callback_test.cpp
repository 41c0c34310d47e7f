// The engine callback: volumes, progress, passwords, and how cancel and abort answer the engine.
#include <stdexcept>

#include "FakeEngineTest.h"

namespace {

using CallbackTest = FakeEngineTest;

TFakeCallback WideCall(UINT Msg, LPARAM P2, std::wstring Text) {
  TFakeCallback Call;
  Call.Msg = Msg;
  Call.P2 = P2;
  Call.TextW = std::move(Text);
  return Call;
}

TEST_F(CallbackTest, VolumeAskDuringTheScan) {
  struct Case {
    const char* What;
    bool ReadToEnd;
    bool AutoNext;
    int Answer;
    bool Aborted;
    int Events;
    std::string Buffer;
    int Reads;  // header reads of the walk: an abort stops it before the second header
  };
  const Case Cases[] = {
      {"not reading to the end", false, true, -1, false, 0, "vol2.rar", 3},
      {"automatic next volume", true, true, -1, true, 0, "vol2.rar", 1},
      {"asks the handler", true, false, 0, false, 1, "other.rar", 3},
  };
  for (const auto& C : Cases) {
    Script->Headers = {FakeFile(L"a"), FakeFile(L"b")};
    Script->Headers[0].DuringRead = {FakeCall(UCM_CHANGEVOLUME, RAR_VOL_ASK, "vol2.rar")};
    Script->Callbacks.clear();
    Script->ReadCalls = 0;
    int Events = 0;
    Rar->ReadMultiVolumeToEnd = C.ReadToEnd;
    Rar->AutoNextVolumeOnList = C.AutoNext;
    Rar->OnNextVolumeRequired = [&](TRAR*, const std::string& Required, std::string& NewName, bool& Cancel) {
      ++Events;
      EXPECT_EQ(Required, "vol2.rar");
      EXPECT_TRUE(NewName.empty() && !Cancel) << "presets";
      NewName = "other.rar";
    };
    EXPECT_TRUE(Rar->OpenFile(ArchivePath)) << C.What;
    ASSERT_EQ(Script->Callbacks.size(), 1u) << C.What;
    EXPECT_EQ(Script->Callbacks[0].Answer, C.Answer) << C.What;
    EXPECT_EQ(Script->Callbacks[0].BufferAfter, C.Buffer) << C.What;
    EXPECT_EQ(Rar->Aborted(), C.Aborted) << C.What;
    EXPECT_EQ(Events, C.Events) << C.What;
    EXPECT_EQ(Script->ReadCalls, C.Reads) << C.What;
  }
}

TEST_F(CallbackTest, VolumeAskDuringExtraction) {
  const std::string LongName(1024, 'v');  // with its zero it does not fit the engine's 1024 bytes
  struct Case {
    const char* What;
    bool AutoNext;
    bool Handler;
    std::string NewName;
    bool Cancel;
    int Answer;
    std::string Buffer;
    bool Aborted;
  };
  const Case Cases[] = {
      {"new name", false, true, "/vols/part2.rar", false, 0, "/vols/part2.rar", false},
      {"cancelled", false, true, "/vols/part2.rar", true, -1, "/vols/part2.rar", true},
      {"left empty", false, true, "", false, 0, "", false},
      {"no handler", false, false, "", false, 0, "part2.rar", false},
      {"name too long for the engine", false, true, LongName, false, -1, "part2.rar", true},
      // The automatic stop holds for an extraction too: no event, the walk stops.
      {"automatic next volume", true, true, "/vols/part2.rar", false, -1, "part2.rar", true},
  };
  Script->Headers = {FakeFile(L"a"), FakeFile(L"b")};
  ASSERT_TRUE(ScanQuietly());
  for (const auto& C : Cases) {
    Script->Headers[0].DuringProcess = {FakeCall(UCM_CHANGEVOLUME, RAR_VOL_ASK, "part2.rar")};
    Script->Callbacks.clear();
    Script->Processes.clear();
    Rar->AutoNextVolumeOnList = C.AutoNext;
    int Events = 0;
    Rar->OnNextVolumeRequired = nullptr;
    if (C.Handler)
      Rar->OnNextVolumeRequired = [&](TRAR*, const std::string& Required, std::string& NewName, bool& Cancel) {
        ++Events;
        EXPECT_EQ(Required, "part2.rar");
        NewName = C.NewName;
        Cancel = C.Cancel;
      };
    EXPECT_TRUE(Rar->Extract(WideFolder(), true, nullptr)) << C.What;
    ASSERT_EQ(Script->Callbacks.size(), 1u) << C.What;
    EXPECT_EQ(Script->Callbacks[0].Answer, C.Answer) << C.What;
    EXPECT_EQ(Script->Callbacks[0].BufferAfter, C.Buffer) << C.What;
    EXPECT_TRUE(Script->Callbacks[0].BufferTerminated) << C.What;
    EXPECT_EQ(Rar->Aborted(), C.Aborted) << C.What;
    EXPECT_EQ(Events, C.Handler && !C.AutoNext ? 1 : 0) << C.What;
    EXPECT_EQ(Script->Processes.size(), C.Aborted ? 1u : 2u) << C.What;
  }
}

TEST_F(CallbackTest, ProgressCountsAndTotals) {
  Script->Headers = {FakeFile(L"a", 1000), FakeFile(L"b", 300), FakeFile(L"c", 5)};
  ASSERT_TRUE(ScanQuietly());  // unpacked total 1305
  Script->Headers[0].DuringProcess = {FakeCall(UCM_PROCESSDATA, 65536), FakeCall(UCM_PROCESSDATA, 65536)};
  Script->Headers[2].DuringProcess = {FakeCall(UCM_PROCESSDATA, 10), FakeCall(UCM_PROCESSDATA, -1)};
  std::vector<std::string> Reports;
  Rar->OnProgress = [&](TRAR*, const std::wstring& Name, int64_t ArchiveTotal, int64_t ArchiveDone,
                        int64_t FileTotal, int64_t FileDone) {
    Reports.push_back(NarrowFromWide(Name) + " " + std::to_string(ArchiveTotal) + " " + std::to_string(ArchiveDone) +
                      " " + std::to_string(FileTotal) + " " + std::to_string(FileDone));
  };
  TStringList OnlyAAndC;
  OnlyAAndC.Add(L"a");
  OnlyAAndC.Add(L"c");
  EXPECT_TRUE(Rar->Extract(WideFolder(), true, &OnlyAAndC));
  EXPECT_EQ(Reports, (std::vector<std::string>{"a 1305 65536 1000 65536", "a 1305 131072 1000 131072",
                                                "c 1305 131082 5 10", "c 1305 131081 5 9"}));
  for (const auto& Record : Script->Callbacks) EXPECT_EQ(Record.Answer, 0);

  Rar->OnProgress = nullptr;
  Script->Callbacks.clear();
  EXPECT_TRUE(Rar->Extract(WideFolder(), true, nullptr));
  ASSERT_EQ(Script->Callbacks.size(), 4u);
  for (const auto& Record : Script->Callbacks) EXPECT_EQ(Record.Answer, 0) << "no handler";
}

TEST_F(CallbackTest, NotifyAndEverythingAfterAnAbort) {
  Script->Headers = {FakeFile(L"a"), FakeFile(L"b")};
  ASSERT_TRUE(ScanQuietly());
  Script->Headers[0].DuringProcess = {
      FakeCall(UCM_CHANGEVOLUME, RAR_VOL_NOTIFY, "part2.rar"),
      FakeCall(UCM_CHANGEVOLUME, 5, "part2.rar"),  // an unknown mode
      FakeCall(77, 0),
      WideCall(UCM_CHANGEVOLUMEW, RAR_VOL_ASK, L"part2.rar"),
      WideCall(UCM_NEEDPASSWORDW, 0, L""),
      FakeCall(UCM_PROCESSDATA, 100),  // the handler aborts here
      FakeCall(UCM_CHANGEVOLUME, RAR_VOL_NOTIFY, "part3.rar"),
      FakeCall(77, 0),
      WideCall(UCM_CHANGEVOLUMEW, RAR_VOL_NOTIFY, L"part3.rar"),
      FakeCall(UCM_NEEDPASSWORD, 0, "", 16),
  };
  std::vector<std::string> Changed;
  Rar->OnVolumeChanged = [&](TRAR* Sender, const std::string& Name) {
    EXPECT_EQ(Sender, Rar.get());
    Changed.push_back(Name);
  };
  Rar->OnProgress = [](TRAR* Sender, const std::wstring&, int64_t, int64_t, int64_t, int64_t) { Sender->Abort(); };
  Rar->OnPasswordRequired = [](TRAR*, bool, const std::wstring&, std::string& Password, bool&) { Password = "pw"; };
  EXPECT_TRUE(Rar->Extract(WideFolder(), true, nullptr));
  std::vector<int> Answers;
  for (const auto& Record : Script->Callbacks) Answers.push_back(Record.Answer);
  EXPECT_EQ(Answers, (std::vector<int>{0, 0, 0, 0, 0, -1, -1, -1, -1, -1}));
  EXPECT_EQ(Changed, (std::vector<std::string>{"part2.rar", "part3.rar"}));
  EXPECT_EQ(Script->Callbacks[3].BufferAfter, "part2.rar") << "wide messages are left alone";
  EXPECT_TRUE(Rar->Aborted());
  EXPECT_EQ(Script->Processes.size(), 1u);
}

TEST_F(CallbackTest, PasswordDuringTheScanIsForTheHeaders) {
  Script->Headers = {FakeFile(L"a"), FakeFile(L"b")};
  Script->Headers[0].DuringRead = {FakeCall(UCM_NEEDPASSWORD, 0, "", 128)};
  int Calls = 0;
  Rar->OnPasswordRequired = [&](TRAR*, bool HeaderPassword, const std::wstring& Name, std::string& Password,
                                bool& Cancel) {
    ++Calls;
    EXPECT_TRUE(HeaderPassword);
    EXPECT_EQ(Name, WideFromNarrow(ArchivePath));
    EXPECT_TRUE(Password.empty() && !Cancel) << "presets";
    Password = "s3cret";
  };
  EXPECT_TRUE(Rar->OpenFile(ArchivePath));
  EXPECT_EQ(Calls, 1);
  EXPECT_TRUE(Rar->ArchiveInformation().HeaderEncrypted());
  ASSERT_EQ(Script->Callbacks.size(), 1u);
  EXPECT_EQ(Script->Callbacks[0].BufferAfter, "s3cret");
  EXPECT_EQ(Script->Callbacks[0].Answer, 0);
}

TEST_F(CallbackTest, CancelledHeaderPasswordEndsTheScan) {
  Script->Headers = {FakeFile(L"a"), FakeFile(L"b")};
  Script->Headers[0].DuringRead = {FakeCall(UCM_NEEDPASSWORD, 0, "", 128)};
  Script->Headers[0].ReadResult = ERAR_MISSING_PASSWORD;
  Rar->OnPasswordRequired = [](TRAR*, bool, const std::wstring&, std::string&, bool& Cancel) { Cancel = true; };
  EXPECT_FALSE(Rar->OpenFile(ArchivePath));
  EXPECT_TRUE(Rar->Aborted());
  EXPECT_EQ(Script->Callbacks[0].Answer, -1);
  EXPECT_EQ(Script->Callbacks[0].BufferAfter, "") << "an empty password is still written";
  EXPECT_TRUE(Items.empty());
  EXPECT_EQ(Script->ReadCalls, 1);
}

TEST_F(CallbackTest, PasswordDuringExtractionNamesTheFile) {
  Script->Headers = {FakeFile(L"first.txt"), FakeFile(L"docs/b.txt"), FakeFile(L"")};
  ASSERT_TRUE(ScanQuietly());
  Script->Headers[1].DuringProcess = {FakeCall(UCM_NEEDPASSWORD, 0, "", 64)};
  Script->Headers[2].DuringProcess = {FakeCall(UCM_NEEDPASSWORD, 0, "", 64)};  // a header without a name
  std::vector<std::wstring> Names;
  Rar->OnPasswordRequired = [&](TRAR*, bool HeaderPassword, const std::wstring& Name, std::string&, bool&) {
    EXPECT_FALSE(HeaderPassword);
    Names.push_back(Name);
  };
  EXPECT_TRUE(Rar->Extract(WideFolder(), true, nullptr));
  EXPECT_EQ(Names, (std::vector<std::wstring>{L"docs/b.txt", L"first.txt"}));
  EXPECT_FALSE(Rar->ArchiveInformation().HeaderEncrypted());
}

TEST_F(CallbackTest, PasswordFitsTheEngineBuffer) {
  struct Case {
    const char* What;
    bool Handler;
    std::string Password;
    size_t BufferSize;
    std::string Written;
  };
  const Case Cases[] = {
      {"cut to the buffer", true, "0123456789", 8, "0123456"},
      {"exact fit", true, "0123456", 8, "0123456"},
      {"one-byte buffer", true, "0123456789", 1, ""},
      {"no handler", false, "", 8, ""},
  };
  Script->Headers = {FakeFile(L"a")};
  ASSERT_TRUE(ScanQuietly());
  for (const auto& C : Cases) {
    Script->Headers[0].DuringProcess = {FakeCall(UCM_NEEDPASSWORD, 0, "previous", C.BufferSize)};
    Script->Callbacks.clear();
    Rar->OnPasswordRequired = nullptr;
    if (C.Handler)
      Rar->OnPasswordRequired = [&](TRAR*, bool, const std::wstring&, std::string& Password, bool&) {
        Password = C.Password;
      };
    EXPECT_TRUE(Rar->Extract(WideFolder(), true, nullptr)) << C.What;
    ASSERT_EQ(Script->Callbacks.size(), 1u);
    EXPECT_EQ(Script->Callbacks[0].BufferAfter, C.Written) << C.What;
    EXPECT_TRUE(Script->Callbacks[0].BufferTerminated) << C.What;
    EXPECT_EQ(Script->Callbacks[0].Answer, 0) << C.What;
  }
}

TEST_F(CallbackTest, ExceptionInAHandlerAnswersStopWithoutAborting) {
  Script->Headers = {FakeFile(L"a"), FakeFile(L"b")};
  ASSERT_TRUE(ScanQuietly());
  Script->Headers[0].DuringProcess = {FakeCall(UCM_PROCESSDATA, 10)};
  Rar->OnProgress = [](TRAR*, const std::wstring&, int64_t, int64_t, int64_t, int64_t) {
    throw std::runtime_error("handler failed");
  };
  EXPECT_TRUE(Rar->Extract(WideFolder(), true, nullptr));
  ASSERT_EQ(Script->Callbacks.size(), 1u);
  EXPECT_EQ(Script->Callbacks[0].Answer, -1);
  EXPECT_FALSE(Rar->Aborted());
  EXPECT_EQ(Script->Processes.size(), 2u);
}

}  // namespace

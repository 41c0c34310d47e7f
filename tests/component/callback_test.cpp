// The engine callback: volumes, progress, passwords, and how cancel and abort answer the engine.
#include <stdexcept>

#include "fake_engine_test.h"

namespace orvelle::component {
namespace {

using CallbackTest = FakeEngineTest;

// Builds a scripted callback whose text is wide, for the UCM_CHANGEVOLUMEW and UCM_NEEDPASSWORDW
// messages; FakeCall carries narrow text only.
FakeCallback WideCall(UINT msg, LPARAM p2, std::wstring text) {
  FakeCallback call;
  call.msg = msg;
  call.p2 = p2;
  call.text_w = std::move(text);
  return call;
}

TEST_F(CallbackTest, VolumeAskDuringTheScan) {
  struct Case {
    const char* what;
    bool read_to_end;
    bool auto_next;
    int answer;
    bool aborted;
    int events;
    std::string buffer;
    int reads;  // header reads of the walk: an abort stops it before the second header
  };
  // Without ReadMultiVolumeToEnd the ask is answered -1 without an abort, and the scan still reads
  // both headers and the end (3 reads). With it and AutoNextVolumeOnList, the answer is -1 with an
  // abort, so the walk stops after the first read. With it but without the automatic flag, the
  // handler is asked and its name goes into the engine's buffer with answer 0.
  const Case cases[] = {
      {"not reading to the end", false, true, -1, false, 0, "vol2.rar", 3},
      {"automatic next volume", true, true, -1, true, 0, "vol2.rar", 1},
      {"asks the handler", true, false, 0, false, 1, "other.rar", 3},
  };
  for (const auto& c : cases) {
    script_->headers = {FakeFile(L"a"), FakeFile(L"b")};
    script_->headers[0].during_read = {FakeCall(UCM_CHANGEVOLUME, RAR_VOL_ASK, "vol2.rar")};
    script_->callbacks.clear();
    // The script and the handler outlive each case, so the counters and records are cleared here
    // before each run.
    script_->read_calls = 0;
    int events = 0;
    rar_->ReadMultiVolumeToEnd = c.read_to_end;
    rar_->AutoNextVolumeOnList = c.auto_next;
    // The handler always sets a name, so a buffer still holding "vol2.rar" shows it was not
    // consulted.
    rar_->OnNextVolumeRequired = [&](TRAR*, const std::string& required, std::string& new_name, bool& cancel) {
      ++events;
      EXPECT_EQ(required, "vol2.rar");
      // The handler must receive an empty name and cancel false, not values left over from an
      // earlier call.
      EXPECT_TRUE(new_name.empty() && !cancel) << "presets";
      new_name = "other.rar";
    };
    EXPECT_TRUE(rar_->OpenFile(archive_path_)) << c.what;
    ASSERT_EQ(script_->callbacks.size(), 1u) << c.what;
    EXPECT_EQ(script_->callbacks[0].answer, c.answer) << c.what;
    EXPECT_EQ(script_->callbacks[0].buffer_after, c.buffer) << c.what;
    EXPECT_EQ(rar_->Aborted(), c.aborted) << c.what;
    EXPECT_EQ(events, c.events) << c.what;
    EXPECT_EQ(script_->read_calls, c.reads) << c.what;
  }
}

TEST_F(CallbackTest, VolumeAskDuringExtraction) {
  const std::string long_name(1024, 'v');  // with its zero it does not fit the engine's 1024 bytes
  struct Case {
    const char* what;
    bool auto_next;
    bool handler;
    std::string new_name;
    bool cancel;
    int answer;
    std::string buffer;
    bool aborted;
  };
  // A cancel still writes the name but answers -1 and aborts. An empty name is written as given
  // with answer 0. Without a handler the engine's own name stays. A 1024-character name plus its
  // terminating zero does not fit, so nothing is written and the walk aborts.
  const Case cases[] = {
      {"new name", false, true, "/vols/part2.rar", false, 0, "/vols/part2.rar", false},
      {"cancelled", false, true, "/vols/part2.rar", true, -1, "/vols/part2.rar", true},
      {"left empty", false, true, "", false, 0, "", false},
      {"no handler", false, false, "", false, 0, "part2.rar", false},
      {"name too long for the engine", false, true, long_name, false, -1, "part2.rar", true},
      // The automatic stop holds for an extraction too: no event, the walk stops.
      {"automatic next volume", true, true, "/vols/part2.rar", false, -1, "part2.rar", true},
  };
  script_->headers = {FakeFile(L"a"), FakeFile(L"b")};
  // One scan serves every case; only the scripted calls and the handler change between
  // extractions.
  ASSERT_TRUE(ScanQuietly());
  for (const auto& c : cases) {
    script_->headers[0].during_process = {FakeCall(UCM_CHANGEVOLUME, RAR_VOL_ASK, "part2.rar")};
    script_->callbacks.clear();
    script_->processes.clear();
    rar_->AutoNextVolumeOnList = c.auto_next;
    int events = 0;
    // Cleared first so a "no handler" case does not reuse the previous case's lambda.
    rar_->OnNextVolumeRequired = nullptr;
    if (c.handler)
      rar_->OnNextVolumeRequired = [&](TRAR*, const std::string& required, std::string& new_name, bool& cancel) {
        ++events;
        EXPECT_EQ(required, "part2.rar");
        new_name = c.new_name;
        cancel = c.cancel;
      };
    EXPECT_TRUE(rar_->Extract(WideFolder(), true, nullptr)) << c.what;
    ASSERT_EQ(script_->callbacks.size(), 1u) << c.what;
    EXPECT_EQ(script_->callbacks[0].answer, c.answer) << c.what;
    EXPECT_EQ(script_->callbacks[0].buffer_after, c.buffer) << c.what;
    // The buffer ends in a zero byte in every case, including the ones that leave it untouched.
    EXPECT_TRUE(script_->callbacks[0].buffer_terminated) << c.what;
    EXPECT_EQ(rar_->Aborted(), c.aborted) << c.what;
    // The handler runs only when one is set and the automatic stop is off.
    EXPECT_EQ(events, c.handler && !c.auto_next ? 1 : 0) << c.what;
    // An abort ends the walk after the first header's processing call, so the second header is
    // never processed.
    EXPECT_EQ(script_->processes.size(), c.aborted ? 1u : 2u) << c.what;
  }
}

TEST_F(CallbackTest, ProgressCountsAndTotals) {
  script_->headers = {FakeFile(L"a", 1000), FakeFile(L"b", 300), FakeFile(L"c", 5)};
  ASSERT_TRUE(ScanQuietly());  // unpacked total 1305
  // Two chunks of 65536 for a file of 1000 bytes: the done counts pass the file's total and are
  // not clamped, giving 65536 then 131072.
  script_->headers[0].during_process = {FakeCall(UCM_PROCESSDATA, 65536), FakeCall(UCM_PROCESSDATA, 65536)};
  // The -1 is added like any other amount: archive done goes 131072+10=131082 and then 131081, and
  // file done goes 10 and then 9.
  script_->headers[2].during_process = {FakeCall(UCM_PROCESSDATA, 10), FakeCall(UCM_PROCESSDATA, -1)};
  std::vector<std::string> reports;
  rar_->OnProgress = [&](TRAR*, const std::wstring& name, int64_t archive_total, int64_t archive_done,
                        int64_t file_total, int64_t file_done) {
    reports.push_back(NarrowFromWide(name) + " " + std::to_string(archive_total) + " " + std::to_string(archive_done) +
                      " " + std::to_string(file_total) + " " + std::to_string(file_done));
  };
  StringList only_a_and_c;
  only_a_and_c.Add(L"a");
  only_a_and_c.Add(L"c");
  EXPECT_TRUE(rar_->Extract(WideFolder(), true, &only_a_and_c));
  // b is not selected, so it adds nothing to the done counts, yet the archive total stays at the
  // scanned 1305 for all three files.
  EXPECT_EQ(reports, (std::vector<std::string>{"a 1305 65536 1000 65536", "a 1305 131072 1000 131072",
                                                "c 1305 131082 5 10", "c 1305 131081 5 9"}));
  for (const auto& record : script_->callbacks) EXPECT_EQ(record.answer, 0);

  rar_->OnProgress = nullptr;
  script_->callbacks.clear();
  // With no list every file is processed, so a's two calls and c's two calls all reach the engine
  // and are answered 0 with no handler set.
  EXPECT_TRUE(rar_->Extract(WideFolder(), true, nullptr));
  ASSERT_EQ(script_->callbacks.size(), 4u);
  for (const auto& record : script_->callbacks) EXPECT_EQ(record.answer, 0) << "no handler";
}

TEST_F(CallbackTest, NotifyAndEverythingAfterAnAbort) {
  script_->headers = {FakeFile(L"a"), FakeFile(L"b")};
  ASSERT_TRUE(ScanQuietly());
  // Messages before the progress call, including an unknown mode and an unknown message, are
  // answered 0. From the progress call on, the handler's abort turns every answer into -1.
  script_->headers[0].during_process = {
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
  std::vector<std::string> changed;
  rar_->OnVolumeChanged = [&](TRAR* sender, const std::string& name) {
    EXPECT_EQ(sender, rar_.get());
    changed.push_back(name);
  };
  rar_->OnProgress = [](TRAR* sender, const std::wstring&, int64_t, int64_t, int64_t, int64_t) { sender->Abort(); };
  rar_->OnPasswordRequired = [](TRAR*, bool, const std::wstring&, std::string& password, bool&) { password = "pw"; };
  EXPECT_TRUE(rar_->Extract(WideFolder(), true, nullptr));
  std::vector<int> answers;
  for (const auto& record : script_->callbacks) answers.push_back(record.answer);
  // The volume handler still runs after the abort, since "part3.rar" is reported, but the engine
  // gets -1 regardless.
  EXPECT_EQ(answers, (std::vector<int>{0, 0, 0, 0, 0, -1, -1, -1, -1, -1}));
  // part2.rar appears only once, so neither mode 5 nor the wide ask counts as a change, and only
  // one of the two part3 notifications is reported.
  EXPECT_EQ(changed, (std::vector<std::string>{"part2.rar", "part3.rar"}));
  EXPECT_EQ(script_->callbacks[3].buffer_after, "part2.rar") << "wide messages are left alone";
  EXPECT_TRUE(rar_->Aborted());
  // The abort stops the walk before the second header.
  EXPECT_EQ(script_->processes.size(), 1u);
}

TEST_F(CallbackTest, PasswordDuringTheScanIsForTheHeaders) {
  script_->headers = {FakeFile(L"a"), FakeFile(L"b")};
  script_->headers[0].during_read = {FakeCall(UCM_NEEDPASSWORD, 0, "", 128)};
  int calls = 0;
  rar_->OnPasswordRequired = [&](TRAR*, bool header_password, const std::wstring& name, std::string& password,
                                bool& cancel) {
    ++calls;
    // A request during the scan is for the headers, and it names the archive itself rather than a
    // file.
    EXPECT_TRUE(header_password);
    EXPECT_EQ(name, WideFromNarrow(archive_path_));
    EXPECT_TRUE(password.empty() && !cancel) << "presets";
    password = "s3cret";
  };
  EXPECT_TRUE(rar_->OpenFile(archive_path_));
  EXPECT_EQ(calls, 1);
  // A password request during the scan is enough to mark the archive's headers as encrypted.
  EXPECT_TRUE(rar_->ArchiveInformation().HeaderEncrypted());
  ASSERT_EQ(script_->callbacks.size(), 1u);
  EXPECT_EQ(script_->callbacks[0].buffer_after, "s3cret");
  EXPECT_EQ(script_->callbacks[0].answer, 0);
}

TEST_F(CallbackTest, CancelledHeaderPasswordEndsTheScan) {
  script_->headers = {FakeFile(L"a"), FakeFile(L"b")};
  script_->headers[0].during_read = {FakeCall(UCM_NEEDPASSWORD, 0, "", 128)};
  // The engine fails the read after the cancelled request, so the scan ends on the first header.
  script_->headers[0].read_result = ERAR_MISSING_PASSWORD;
  rar_->OnPasswordRequired = [](TRAR*, bool, const std::wstring&, std::string&, bool& cancel) { cancel = true; };
  EXPECT_FALSE(rar_->OpenFile(archive_path_));
  EXPECT_TRUE(rar_->Aborted());
  EXPECT_EQ(script_->callbacks[0].answer, -1);
  // The cancel answers -1 and aborts, but the buffer is still overwritten with the handler's empty
  // password.
  EXPECT_EQ(script_->callbacks[0].buffer_after, "") << "an empty password is still written";
  EXPECT_TRUE(items_.empty());
  EXPECT_EQ(script_->read_calls, 1);
}

TEST_F(CallbackTest, PasswordDuringExtractionNamesTheFile) {
  script_->headers = {FakeFile(L"first.txt"), FakeFile(L"docs/b.txt"), FakeFile(L"")};
  ASSERT_TRUE(ScanQuietly());
  script_->headers[1].during_process = {FakeCall(UCM_NEEDPASSWORD, 0, "", 64)};
  // A header without a name is reported under "first.txt", the first header's name, as the
  // expected list shows.
  script_->headers[2].during_process = {FakeCall(UCM_NEEDPASSWORD, 0, "", 64)};  // a header without a name
  std::vector<std::wstring> names;
  rar_->OnPasswordRequired = [&](TRAR*, bool header_password, const std::wstring& name, std::string&, bool&) {
    EXPECT_FALSE(header_password);
    names.push_back(name);
  };
  EXPECT_TRUE(rar_->Extract(WideFolder(), true, nullptr));
  EXPECT_EQ(names, (std::vector<std::wstring>{L"docs/b.txt", L"first.txt"}));
  // A file password asked during extraction does not mark the headers as encrypted.
  EXPECT_FALSE(rar_->ArchiveInformation().HeaderEncrypted());
}

TEST_F(CallbackTest, PasswordFitsTheEngineBuffer) {
  struct Case {
    const char* what;
    bool handler;
    std::string password;
    size_t buffer_size;
    std::string written;
  };
  // Passwords are cut to the buffer less one byte for the terminating zero, so 10 characters into
  // 8 bytes keeps 7. A one-byte buffer holds only the zero. Without a handler, "previous" is still
  // replaced by an empty string.
  const Case cases[] = {
      {"cut to the buffer", true, "0123456789", 8, "0123456"},
      {"exact fit", true, "0123456", 8, "0123456"},
      {"one-byte buffer", true, "0123456789", 1, ""},
      {"no handler", false, "", 8, ""},
  };
  script_->headers = {FakeFile(L"a")};
  ASSERT_TRUE(ScanQuietly());
  for (const auto& c : cases) {
    script_->headers[0].during_process = {FakeCall(UCM_NEEDPASSWORD, 0, "previous", c.buffer_size)};
    script_->callbacks.clear();
    // Cleared each time so the "no handler" case does not inherit the previous lambda.
    rar_->OnPasswordRequired = nullptr;
    if (c.handler)
      rar_->OnPasswordRequired = [&](TRAR*, bool, const std::wstring&, std::string& password, bool&) {
        password = c.password;
      };
    EXPECT_TRUE(rar_->Extract(WideFolder(), true, nullptr)) << c.what;
    ASSERT_EQ(script_->callbacks.size(), 1u);
    EXPECT_EQ(script_->callbacks[0].buffer_after, c.written) << c.what;
    EXPECT_TRUE(script_->callbacks[0].buffer_terminated) << c.what;
    EXPECT_EQ(script_->callbacks[0].answer, 0) << c.what;
  }
}

TEST_F(CallbackTest, ExceptionInAHandlerAnswersStopWithoutAborting) {
  script_->headers = {FakeFile(L"a"), FakeFile(L"b")};
  ASSERT_TRUE(ScanQuietly());
  script_->headers[0].during_process = {FakeCall(UCM_PROCESSDATA, 10)};
  rar_->OnProgress = [](TRAR*, const std::wstring&, int64_t, int64_t, int64_t, int64_t) {
    throw std::runtime_error("handler failed");
  };
  EXPECT_TRUE(rar_->Extract(WideFolder(), true, nullptr));
  ASSERT_EQ(script_->callbacks.size(), 1u);
  // The exception becomes the answer -1, but the component is not marked aborted and the walk goes
  // on to the second header.
  EXPECT_EQ(script_->callbacks[0].answer, -1);
  EXPECT_FALSE(rar_->Aborted());
  EXPECT_EQ(script_->processes.size(), 2u);
}

}  // namespace
}  // namespace orvelle::component

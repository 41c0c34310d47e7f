// How the engine asks for a password: wide request first, 8-bit request when that left it empty, once
// per handle, and never when one was set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus.h"
#include "unrar_api.h"

namespace {

using orvelle::test_support::CorpusArchive;
using orvelle::test_support::CorpusPresent;

struct PasswordRecorder {
  std::vector<UINT> messages;
  std::vector<LPARAM> capacities;
  int answer = 0;
};

int PasswordCallback(UINT msg, LPARAM user, LPARAM, LPARAM p2) {
  auto* recorder = reinterpret_cast<PasswordRecorder*>(user);
  if (msg == UCM_NEEDPASSWORD || msg == UCM_NEEDPASSWORDW) {
    recorder->messages.push_back(msg);
    recorder->capacities.push_back(p2);
    return recorder->answer;
  }
  return 0;
}

void* OpenCorpus(const std::string& name, UINT* flags = nullptr) {
  const std::string path = CorpusArchive(name);
  RAROpenArchiveDataEx open{};
  open.ArcName = const_cast<char*>(path.c_str());
  open.OpenMode = RAR_OM_EXTRACT;
  void* handle = RAROpenArchiveEx(&open);
  EXPECT_EQ(open.OpenResult, 0u);
  if (flags != nullptr) *flags = open.Flags;
  return handle;
}

class PasswordRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CorpusPresent()) GTEST_SKIP() << "no corpus beside the checkout";
  }
};

TEST_F(PasswordRequests, EncryptedDataAsksWideThenNarrowOncePerHandle) {
  const struct {
    const char* what;
    int answer;
    std::vector<UINT> messages;
  } cases[] = {
      {"client leaves both empty", 0, {UCM_NEEDPASSWORDW, UCM_NEEDPASSWORD}},
      {"client stops at the first", -1, {UCM_NEEDPASSWORDW}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    void* handle = OpenCorpus("rar5-psw.rar");
    ASSERT_NE(handle, nullptr);
    PasswordRecorder recorder;
    recorder.answer = c.answer;
    RARSetCallback(handle, PasswordCallback, reinterpret_cast<LPARAM>(&recorder));
    RARHeaderDataEx header{};
    for (int file = 0; file < 2; ++file) {
      ASSERT_EQ(RARReadHeaderEx(handle, &header), 0);
      EXPECT_TRUE(header.Flags & RHDF_ENCRYPTED);
      EXPECT_EQ(RARProcessFileW(handle, RAR_TEST, nullptr, nullptr), ERAR_MISSING_PASSWORD);
    }
    EXPECT_EQ(recorder.messages, c.messages);  // the second file does not ask again
    for (LPARAM capacity : recorder.capacities) EXPECT_GT(capacity, 0);
    RARCloseArchive(handle);
  }
}

TEST_F(PasswordRequests, SetPasswordIsNotAskedFor) {
  void* handle = OpenCorpus("rar5-psw.rar");
  ASSERT_NE(handle, nullptr);
  PasswordRecorder recorder;
  RARSetCallback(handle, PasswordCallback, reinterpret_cast<LPARAM>(&recorder));
  RARSetPassword(handle, const_cast<char*>("password"));
  RARHeaderDataEx header{};
  ASSERT_EQ(RARReadHeaderEx(handle, &header), 0);
  EXPECT_NE(RARProcessFileW(handle, RAR_TEST, nullptr, nullptr), ERAR_MISSING_PASSWORD);
  EXPECT_TRUE(recorder.messages.empty());
  RARCloseArchive(handle);
}

TEST_F(PasswordRequests, EncryptedHeadersOpenAndAskAtFirstHeader) {
  for (const char* name : {"rar5-hpsw.rar", "rar3-comment-hpsw.rar"}) {
    SCOPED_TRACE(name);
    UINT flags = 0;
    void* handle = OpenCorpus(name, &flags);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(flags & ROADF_ENCHEADERS);
    PasswordRecorder recorder;
    recorder.answer = -1;
    RARSetCallback(handle, PasswordCallback, reinterpret_cast<LPARAM>(&recorder));
    RARHeaderDataEx header{};
    EXPECT_EQ(RARReadHeaderEx(handle, &header), ERAR_MISSING_PASSWORD);
    EXPECT_EQ(recorder.messages, std::vector<UINT>{UCM_NEEDPASSWORDW});
    RARCloseArchive(handle);
  }
}

}  // namespace

// How the engine asks for a password: wide request first, 8-bit request when that left it empty, once
// per handle, and never when one was set.
#include <gtest/gtest.h>

#include <cstdio>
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

// A callback given in the open record answers from the open on: an archive with encrypted headers asks
// for its password there, and its comment, which lies behind those headers, comes with the open.
struct OpenAnswer {
  const char* password;  // null: stop
  std::vector<UINT> messages;
};

int AnswerAtOpen(UINT msg, LPARAM user, LPARAM p1, LPARAM p2) {
  auto* answer = reinterpret_cast<OpenAnswer*>(user);
  if (msg != UCM_NEEDPASSWORD && msg != UCM_NEEDPASSWORDW) return 0;
  answer->messages.push_back(msg);
  if (answer->password == nullptr) return -1;
  if (msg == UCM_NEEDPASSWORD) std::snprintf(reinterpret_cast<char*>(p1), static_cast<size_t>(p2), "%s", answer->password);
  return 0;
}

TEST_F(PasswordRequests, CallbackAtOpenReadsTheCommentBehindEncryptedHeaders) {
  const struct {
    const char* archive;
    const char* password;
    UINT open_result;
    std::string comment;
  } cases[] = {
      {"rar5-hpsw.rar", "password", ERAR_SUCCESS, "RAR5 archive - hdr-password\n"},
      {"rar3-comment-hpsw.rar", "password", ERAR_SUCCESS, "RARcomment\n"},
      {"rar5-hpsw.rar", "wrong", ERAR_BAD_PASSWORD, ""},
      {"rar3-comment-hpsw.rar", "wrong", ERAR_BAD_PASSWORD, ""},
      {"rar5-hpsw.rar", nullptr, ERAR_MISSING_PASSWORD, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + (c.password ? c.password : "(stop)"));
    const std::string path = CorpusArchive(c.archive);
    std::vector<char> comment(1024);
    OpenAnswer answer{c.password, {}};
    RAROpenArchiveDataEx open{};
    open.ArcName = const_cast<char*>(path.c_str());
    open.OpenMode = RAR_OM_LIST;
    open.CmtBuf = comment.data();
    open.CmtBufSize = static_cast<UINT>(comment.size());
    open.Callback = AnswerAtOpen;
    open.UserData = reinterpret_cast<LPARAM>(&answer);
    void* handle = RAROpenArchiveEx(&open);
    EXPECT_EQ(open.OpenResult, c.open_result);
    EXPECT_FALSE(answer.messages.empty());
    if (c.open_result != ERAR_SUCCESS) {
      EXPECT_EQ(handle, nullptr);
      continue;
    }
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(open.CmtState, static_cast<UINT>(RAR_CMT_READ));
    EXPECT_EQ(std::string(comment.data()), c.comment);
    EXPECT_TRUE(open.Flags & ROADF_COMMENT);
    // Asked once per handle: the headers that follow are read with the same password.
    const size_t asked = answer.messages.size();
    RARHeaderDataEx header{};
    EXPECT_EQ(RARReadHeaderEx(handle, &header), ERAR_SUCCESS);
    EXPECT_EQ(answer.messages.size(), asked);
    RARCloseArchive(handle);
  }
}

}  // namespace

// The engine's listing of the real corpus archives against the reference listing in expected.json, and
// a test pass (decode and checksum, nothing written) over every file of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mini_json.h"
#include "unrar_api.h"

namespace {

#ifdef ORVELLE_CORPUS_DIR
const std::string kCorpus = ORVELLE_CORPUS_DIR;
#else
const std::string kCorpus;
#endif

bool LoadExpected(orvelle::corpus::JsonValue* root) {
  std::ifstream in(kCorpus + "/expected.json");
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  std::string error;
  return orvelle::corpus::ParseJson(json, root, &error);
}

std::string DosTimeText(UINT dos) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.000", ((dos >> 25) & 0x7F) + 1980, (dos >> 21) & 0x0F,
                (dos >> 16) & 0x1F, (dos >> 11) & 0x1F, (dos >> 5) & 0x3F, (dos & 0x1F) * 2);
  return text;
}

std::string VersionText(UINT version) { return std::to_string(version / 10) + "." + std::to_string(version % 10); }

std::string MethodText(UINT method) {
  static const char* const kNames[] = {"Storing", "Fastest", "Fast", "Normal", "Good", "Best"};
  return method >= 0x30 && method <= 0x35 ? kNames[method - 0x30] : "?";
}

// One listed file in the form expected.json uses, so a whole listing compares as one sorted list of text.
std::string Describe(const std::string& name, uint64_t pack, uint64_t unp, int64_t crc, bool dir, bool enc, bool solid,
                     const std::string& method, const std::string& time, const std::string& version) {
  std::ostringstream out;
  out << name << " pack=" << pack << " unp=" << unp << " crc=" << crc << " dir=" << dir << " enc=" << enc
      << " solid=" << solid << " " << method << " " << time << " ver=" << version;
  return out.str();
}

class CorpusListing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kCorpus.empty() || !LoadExpected(&expected_)) GTEST_SKIP() << "corpus not found at '" << kCorpus << "'";
    // The reference times are local DOS times made with TZ=UTC.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  orvelle::corpus::JsonValue expected_;
};

TEST_F(CorpusListing, MatchesReferenceListing) {
  for (const orvelle::corpus::JsonValue& archive : expected_.items) {
    const std::string name = archive["archive"].text;
    if (archive.Has("listError") && !archive["listError"].IsNull()) continue;
    SCOPED_TRACE(name);
    const std::string path = kCorpus + "/rar/" + name;
    std::vector<char> comment(65536);
    RAROpenArchiveDataEx open{};
    open.ArcName = const_cast<char*>(path.c_str());
    open.OpenMode = RAR_OM_LIST;
    open.CmtBuf = comment.data();
    open.CmtBufSize = static_cast<UINT>(comment.size());
    void* handle = RAROpenArchiveEx(&open);
    ASSERT_EQ(open.OpenResult, 0u);
    ASSERT_NE(handle, nullptr);

    const orvelle::corpus::JsonValue& flags = archive["arcHeader"]["flags"];
    EXPECT_EQ((open.Flags & ROADF_VOLUME) != 0, flags["volume"].boolean);
    EXPECT_EQ((open.Flags & ROADF_LOCK) != 0, flags["lock"].boolean);
    EXPECT_EQ((open.Flags & ROADF_SOLID) != 0, flags["solid"].boolean);
    EXPECT_EQ((open.Flags & ROADF_RECOVERY) != 0, flags["recoveryRecord"].boolean);
    EXPECT_EQ((open.Flags & ROADF_ENCHEADERS) != 0, flags["headerEncrypted"].boolean);
    const std::string expected_comment = archive["arcHeader"]["comment"].text;
    if (flags["headerEncrypted"].boolean) {
      // The comment lies behind the encrypted headers, and no password can be known at open time.
      EXPECT_EQ(open.CmtState, 0u);
    } else {
      EXPECT_EQ(open.CmtState, expected_comment.empty() ? 0u : 1u);
      if (open.CmtState == 1) {
        EXPECT_EQ(std::string(comment.data()), expected_comment);
        EXPECT_EQ(open.CmtSize, expected_comment.size() + 1);
      }
    }
    if (!archive["password"].IsNull()) RARSetPassword(handle, const_cast<char*>(archive["password"].text.c_str()));

    std::vector<std::string> listed;
    RARHeaderDataEx header{};
    int r = 0;
    bool split = false;
    while ((r = RARReadHeaderEx(handle, &header)) == 0) {
      split = split || (header.Flags & RHDF_SPLITAFTER);
      // A split file lists with the checksum of its first part; the reference shows the whole file's.
      const int64_t crc = (header.Flags & RHDF_SPLITAFTER) ? int64_t{-1} : int64_t{header.FileCRC};
      listed.push_back(Describe(header.FileName, header.PackSize | uint64_t{header.PackSizeHigh} << 32,
                                header.UnpSize | uint64_t{header.UnpSizeHigh} << 32, crc,
                                (header.Flags & RHDF_DIRECTORY) == RHDF_DIRECTORY, header.Flags & RHDF_ENCRYPTED,
                                header.Flags & RHDF_SOLID, MethodText(header.Method),
                                header.FileTime == 0 ? "none" : DosTimeText(header.FileTime),
                                VersionText(header.UnpVer)));
      ASSERT_EQ(RARProcessFileW(handle, RAR_SKIP, nullptr, nullptr), 0);
    }
    EXPECT_EQ(r, ERAR_END_ARCHIVE);
    EXPECT_EQ(RARCloseArchive(handle), 0);

    std::vector<std::string> reference;
    for (const orvelle::corpus::JsonValue& file : archive["files"].items) {
      const orvelle::corpus::JsonValue& f = file["flags"];
      bool reference_split = false;
      bool reference_no_time = false;
      for (const std::string& line : listed) {
        if (line.rfind(file["name"].text + " ", 0) != 0) continue;
        reference_split |= line.find("crc=-1") != std::string::npos;
        // Entries without any stored time: the reference shows an arbitrary date for them.
        reference_no_time |= line.find(" none ") != std::string::npos;
      }
      reference.push_back(Describe(file["name"].text, static_cast<uint64_t>(file["packSize"].number),
                                   static_cast<uint64_t>(file["unpSize"].number),
                                   reference_split ? -1 : static_cast<int64_t>(file["crc"].number), f["directory"].boolean,
                                   f["encrypted"].boolean, f["solid"].boolean, file["method"].text,
                                   reference_no_time ? "none" : file["time"].text,
                                   file["unpVer"].text));
    }
    std::sort(listed.begin(), listed.end());
    std::sort(reference.begin(), reference.end());
    EXPECT_EQ(listed, reference);
  }
}

// Every file of every readable corpus archive decodes and matches its checksum, encrypted ones with
// their password.
TEST_F(CorpusListing, TestPassSucceeds) {
  for (const orvelle::corpus::JsonValue& archive : expected_.items) {
    const std::string name = archive["archive"].text;
    if (archive.Has("extractError") && !archive["extractError"].IsNull()) continue;
    SCOPED_TRACE(name);
    const std::string path = kCorpus + "/rar/" + name;
    RAROpenArchiveDataEx open{};
    open.ArcName = const_cast<char*>(path.c_str());
    open.OpenMode = RAR_OM_EXTRACT;
    void* handle = RAROpenArchiveEx(&open);
    ASSERT_NE(handle, nullptr);
    if (!archive["password"].IsNull()) RARSetPassword(handle, const_cast<char*>(archive["password"].text.c_str()));
    RARHeaderDataEx header{};
    int r = 0;
    int files = 0;
    while ((r = RARReadHeaderEx(handle, &header)) == 0) {
      EXPECT_EQ(RARProcessFileW(handle, RAR_TEST, nullptr, nullptr), 0) << header.FileName;
      ++files;
    }
    EXPECT_EQ(r, ERAR_END_ARCHIVE);
    EXPECT_EQ(static_cast<size_t>(files), archive["files"].items.size());
    RARCloseArchive(handle);
  }
}

}  // namespace

// The comments of the RAR 1.5-2.x archives: the archive's, kept in its main header, and each file's,
// kept in the file's header, compressed with the 1.5 codec and in the -psw archive encrypted too.
TEST_F(CorpusListing, OldCommentsRead) {
  const struct {
    const char* archive;
    const char* archive_comment;
    std::vector<std::string> file_comments;
  } cases[] = {
      {"rar15-comment.rar", "RARcomment -----", {"file1comment -----", "file2comment -----"}},
      {"rar15-comment-lock.rar", "RARcomment -----", {"file1comment -----", "file2comment -----"}},
      {"rar202-comment-nopsw.rar", "RARcomment", {"file1comment", "file2comment"}},
      {"rar202-comment-psw.rar", "RARcomment", {"file1comment", "file2comment"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const std::string path = kCorpus + "/rar/" + c.archive;
    std::vector<char> comment(64 * 1024);
    RAROpenArchiveDataEx open{};
    open.ArcName = const_cast<char*>(path.c_str());
    open.OpenMode = RAR_OM_EXTRACT;
    open.CmtBuf = comment.data();
    open.CmtBufSize = static_cast<UINT>(comment.size());
    void* handle = RAROpenArchiveEx(&open);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(open.CmtState, 1u);
    EXPECT_EQ(std::string(comment.data()), c.archive_comment);
    RARSetPassword(handle, const_cast<char*>("password"));
    std::vector<std::string> file_comments;
    RARHeaderDataEx header{};
    std::vector<char> file_comment(64 * 1024);
    header.CmtBuf = file_comment.data();
    header.CmtBufSize = static_cast<UINT>(file_comment.size());
    while (RARReadHeaderEx(handle, &header) == 0) {
      EXPECT_EQ(header.CmtState, 1u) << header.FileName;
      file_comments.emplace_back(file_comment.data());
      EXPECT_EQ(RARProcessFileW(handle, RAR_TEST, nullptr, nullptr), 0) << header.FileName;
    }
    EXPECT_EQ(file_comments, c.file_comments);
    RARCloseArchive(handle);
  }
}

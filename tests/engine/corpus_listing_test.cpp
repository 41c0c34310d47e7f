// The engine's listing of the real corpus archives against the reference listing in expected.json, and
// a test pass (decode and checksum, nothing written) over every file of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "expected_listing.h"
#include "unrar_api.h"

namespace {

using orvelle::test_support::CorpusArchive;
using orvelle::test_support::CorpusPresent;
using orvelle::test_support::ExpectedArchive;
using orvelle::test_support::ExpectedArchives;
using orvelle::test_support::ExpectedFile;

// Unpacks a packed DOS date and time: year since 1980 in bits 25-31, month in 21-24, day in 16-20,
// hour in 11-15, minute in 5-10, and seconds halved in 0-4. For example, 0x00210000 gives year
// bits 0, month 1 and day 1, so the text is "1980-01-01T00:00:00.000". A seconds field of 29
// prints as 58.
std::string DosTimeText(UINT dos) {
  char text[32];
  // DOS times only have two-second resolution and no fraction, so the milliseconds are always
  // written as ".000" to match the reference text.
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.000", ((dos >> 25) & 0x7F) + 1980, (dos >> 21) & 0x0F,
                (dos >> 16) & 0x1F, (dos >> 11) & 0x1F, (dos >> 5) & 0x3F, (dos & 0x1F) * 2);
  return text;
}

// Treats the tens as the major number and the units as the minor one, so 29 becomes "2.9" and 50
// becomes "5.0".
std::string VersionText(UINT version) { return std::to_string(version / 10) + "." + std::to_string(version % 10); }

std::string MethodText(UINT method) {
  static const char* const kNames[] = {"Storing", "Fastest", "Fast", "Normal", "Good", "Best"};
  // Only method codes 0x30 to 0x35 have names, indexed from 0x30, so 0x33 gives "Normal"; any
  // other code prints "?".
  return method >= 0x30 && method <= 0x35 ? kNames[method - 0x30] : "?";
}

// One listed file in the form expected.json uses, so a whole listing compares as one sorted list of text.
std::string Describe(const std::string& name, uint64_t pack, uint64_t unp, int64_t crc, bool dir, bool enc, bool solid,
                     const std::string& method, const std::string& time, const std::string& version) {
  // The flags are streamed without boolalpha, so they print as 1 or 0. A crc of -1 stands for a
  // checksum that cannot be compared.
  std::ostringstream out;
  out << name << " pack=" << pack << " unp=" << unp << " crc=" << crc << " dir=" << dir << " enc=" << enc
      << " solid=" << solid << " " << method << " " << time << " ver=" << version;
  return out.str();
}

// The fixture skips every test when the corpus is absent, fails early when the reference data did
// not load, and fixes the time zone before any time is formatted.
class CorpusListing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CorpusPresent()) GTEST_SKIP() << "no corpus beside the checkout";
    ASSERT_FALSE(ExpectedArchives().empty()) << "expected.json is missing or unreadable";
    // The reference times are local DOS times made with TZ=UTC.
    setenv("TZ", "UTC", 1);
    // Without tzset the C library keeps the zone it read earlier in the process, and local DOS
    // times would convert with that zone.
    tzset();
  }
};

// For each archive, this opens it in list mode and checks the archive flags and comment. It reads
// every header into a Describe line and compares the sorted lines with lines built from the
// reference.
TEST_F(CorpusListing, MatchesReferenceListing) {
  for (const ExpectedArchive& archive : ExpectedArchives()) {
    // Archives whose reference records a listing error have nothing to compare and are left out.
    if (!archive.list_error.empty()) continue;
    SCOPED_TRACE(archive.archive);
    const std::string path = CorpusArchive(archive.archive);
    std::vector<char> comment(65536);
    RAROpenArchiveDataEx open{};
    open.ArcName = const_cast<char*>(path.c_str());
    open.OpenMode = RAR_OM_LIST;
    open.CmtBuf = comment.data();
    open.CmtBufSize = static_cast<UINT>(comment.size());
    void* handle = RAROpenArchiveEx(&open);
    // An ASSERT here ends the whole test, so the remaining archives are not checked after the
    // first failed open.
    ASSERT_EQ(open.OpenResult, 0u);
    ASSERT_NE(handle, nullptr);

    EXPECT_EQ((open.Flags & ROADF_VOLUME) != 0, archive.volume);
    EXPECT_EQ((open.Flags & ROADF_LOCK) != 0, archive.locked);
    EXPECT_EQ((open.Flags & ROADF_SOLID) != 0, archive.solid);
    EXPECT_EQ((open.Flags & ROADF_RECOVERY) != 0, archive.recovery_record);
    EXPECT_EQ((open.Flags & ROADF_ENCHEADERS) != 0, archive.header_encrypted);
    const std::string& expected_comment = archive.comment;
    if (archive.header_encrypted) {
      // The comment lies behind the encrypted headers, and no password can be known at open time.
      EXPECT_EQ(open.CmtState, 0u);
    } else {
      EXPECT_EQ(open.CmtState, expected_comment.empty() ? 0u : 1u);
      if (open.CmtState == 1) {
        EXPECT_EQ(std::string(comment.data()), expected_comment);
        // CmtSize counts the terminating zero, so a comment of 3 characters reports a size of 4.
        EXPECT_EQ(open.CmtSize, expected_comment.size() + 1);
      }
    }
    // The password is set after the open and before the first header read, which is where
    // encrypted headers have to be decoded.
    if (archive.password) RARSetPassword(handle, const_cast<char*>(archive.password->c_str()));

    std::vector<std::string> listed;
    RARHeaderDataEx header{};
    int r = 0;
    bool split = false;
    while ((r = RARReadHeaderEx(handle, &header)) == 0) {
      split = split || (header.Flags & RHDF_SPLITAFTER);
      // A split file lists with the checksum of its first part; the reference shows the whole file's.
      const int64_t crc = (header.Flags & RHDF_SPLITAFTER) ? int64_t{-1} : int64_t{header.FileCRC};
      // Each size joins its low and high 32-bit halves. Because << binds tighter than |, a high
      // part of 1 and a low part of 5 give 4294967301. The directory test needs every bit of
      // RHDF_DIRECTORY; a FileTime of 0 is written as "none".
      listed.push_back(Describe(header.FileName, header.PackSize | uint64_t{header.PackSizeHigh} << 32,
                                header.UnpSize | uint64_t{header.UnpSizeHigh} << 32, crc,
                                (header.Flags & RHDF_DIRECTORY) == RHDF_DIRECTORY, header.Flags & RHDF_ENCRYPTED,
                                header.Flags & RHDF_SOLID, MethodText(header.Method),
                                header.FileTime == 0 ? "none" : DosTimeText(header.FileTime),
                                VersionText(header.UnpVer)));
      // Skipping moves past the file's data so that the next header read can continue. A failure
      // here ends the test with the handle still open.
      ASSERT_EQ(RARProcessFileW(handle, RAR_SKIP, nullptr, nullptr), 0);
    }
    // The loop ends on any nonzero code; only ERAR_END_ARCHIVE means the whole archive was read
    // and not cut short by an error.
    EXPECT_EQ(r, ERAR_END_ARCHIVE);
    EXPECT_EQ(RARCloseArchive(handle), 0);

    // The reference lines take two facts from the engine's own lines for the same name: whether
    // the file was split (crc=-1) and whether it had no time.
    std::vector<std::string> reference;
    for (const ExpectedFile& file : archive.files) {
      bool reference_split = false;
      bool reference_no_time = false;
      for (const std::string& line : listed) {
        // rfind at position 0 tests for a prefix. The trailing space keeps a file named "a" from
        // matching a line for "ab".
        if (line.rfind(file.name + " ", 0) != 0) continue;
        reference_split |= line.find("crc=-1") != std::string::npos;
        // Entries without any stored time: the reference shows an arbitrary date for them.
        reference_no_time |= line.find(" none ") != std::string::npos;
      }
      reference.push_back(Describe(file.name, static_cast<uint64_t>(file.pack_size), static_cast<uint64_t>(file.unp_size),
                                   reference_split ? -1 : static_cast<int64_t>(file.crc), file.directory, file.encrypted,
                                   file.solid, file.method, reference_no_time ? "none" : file.time, file.unp_version));
    }
    // Sorting makes the comparison independent of order, while duplicates still count.
    std::sort(listed.begin(), listed.end());
    std::sort(reference.begin(), reference.end());
    EXPECT_EQ(listed, reference);
  }
}

// Every file of every readable corpus archive decodes and matches its checksum, encrypted ones with
// their password.
TEST_F(CorpusListing, TestPassSucceeds) {
  // Archives whose reference records an extraction error are left out. Each archive is opened in
  // extract mode and every header is tested.
  for (const ExpectedArchive& archive : ExpectedArchives()) {
    if (!archive.extract_error.empty()) continue;
    SCOPED_TRACE(archive.archive);
    const std::string path = CorpusArchive(archive.archive);
    RAROpenArchiveDataEx open{};
    open.ArcName = const_cast<char*>(path.c_str());
    open.OpenMode = RAR_OM_EXTRACT;
    void* handle = RAROpenArchiveEx(&open);
    ASSERT_NE(handle, nullptr);
    if (archive.password) RARSetPassword(handle, const_cast<char*>(archive.password->c_str()));
    RARHeaderDataEx header{};
    int r = 0;
    int files = 0;
    while ((r = RARReadHeaderEx(handle, &header)) == 0) {
      // RAR_TEST decodes the data and checks its checksum. With both paths null, nothing is
      // written.
      EXPECT_EQ(RARProcessFileW(handle, RAR_TEST, nullptr, nullptr), 0) << header.FileName;
      ++files;
    }
    EXPECT_EQ(r, ERAR_END_ARCHIVE);
    // In extract mode a file split over volumes counts once, so the number of headers must equal
    // the number of reference files.
    EXPECT_EQ(static_cast<size_t>(files), archive.files.size());
    RARCloseArchive(handle);
  }
}

}  // namespace

// The comments of the RAR 1.5-2.x archives: the archive's, kept in its main header, and each file's,
// kept in the file's header, compressed with the 1.5 codec and in the -psw archive encrypted too.
TEST_F(CorpusListing, OldCommentsRead) {
  // Each case gives the archive's comment and, in order, the comment of each file.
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
    const std::string path = CorpusArchive(c.archive);
    std::vector<char> comment(64 * 1024);
    RAROpenArchiveDataEx open{};
    open.ArcName = const_cast<char*>(path.c_str());
    open.OpenMode = RAR_OM_EXTRACT;
    open.CmtBuf = comment.data();
    open.CmtBufSize = static_cast<UINT>(comment.size());
    void* handle = RAROpenArchiveEx(&open);
    ASSERT_NE(handle, nullptr);
    // State 1 means the archive comment was read into the buffer.
    EXPECT_EQ(open.CmtState, 1u);
    EXPECT_EQ(std::string(comment.data()), c.archive_comment);
    // The same password is set for all four archives before any header is read, so the encrypted
    // comments of the -psw archive can be decoded.
    RARSetPassword(handle, const_cast<char*>("password"));
    std::vector<std::string> file_comments;
    RARHeaderDataEx header{};
    std::vector<char> file_comment(64 * 1024);
    // The file comment buffer and its size are set once, before the loop, and the same header
    // struct is used for every read.
    header.CmtBuf = file_comment.data();
    header.CmtBufSize = static_cast<UINT>(file_comment.size());
    while (RARReadHeaderEx(handle, &header) == 0) {
      EXPECT_EQ(header.CmtState, 1u) << header.FileName;
      // The string is built up to the first zero in the buffer.
      file_comments.emplace_back(file_comment.data());
      EXPECT_EQ(RARProcessFileW(handle, RAR_TEST, nullptr, nullptr), 0) << header.FileName;
    }
    EXPECT_EQ(file_comments, c.file_comments);
    RARCloseArchive(handle);
  }
}

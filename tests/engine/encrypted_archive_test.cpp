// Encrypted archives made by the test archive writer: data and headers in both formats, split files,
// long and non-ASCII passwords, wrong passwords, and one key derivation for a salt shared by many
// headers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "session/archive_session.h"
#include "rar_fixture_writer.h"
#include "scratch_folder.h"
#include "unrar_api.h"

namespace {

using rarfixture::ArchiveOptions;
using rarfixture::DataSource;
using rarfixture::Entry;
using rarfixture::Format;

using orvelle::test_support::ScratchFolder;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string PatternBytes(uint64_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(rarfixture::PatternByte(i, seed));
  return bytes;
}

Entry File(const std::string& name, uint64_t size, uint32_t seed) {
  Entry entry;
  entry.name = name;
  entry.data = DataSource::Pattern(size, seed);
  return entry;
}

// Answers the wide password request with `password`.
int WidePasswordCallback(UINT msg, LPARAM user, LPARAM p1, LPARAM p2) {
  if (msg != UCM_NEEDPASSWORDW) return 0;
  const auto* password = reinterpret_cast<const std::wstring*>(user);
  auto* buffer = reinterpret_cast<wchar_t*>(p1);
  const size_t count = std::min(password->size(), static_cast<size_t>(p2) - 1);
  std::wmemcpy(buffer, password->data(), count);
  buffer[count] = L'\0';
  return 1;
}

struct HandleCloser {
  void operator()(void* handle) const { RARCloseArchive(handle); }
};
using ArchiveHandle = std::unique_ptr<void, HandleCloser>;

ArchiveHandle OpenForExtraction(const std::string& path, const std::wstring* password) {
  RAROpenArchiveDataEx open{};
  open.ArcName = const_cast<char*>(path.c_str());
  open.OpenMode = RAR_OM_EXTRACT;
  ArchiveHandle handle(RAROpenArchiveEx(&open));
  EXPECT_EQ(open.OpenResult, 0u);
  if (handle) RARSetCallback(handle.get(), WidePasswordCallback, reinterpret_cast<LPARAM>(password));
  return handle;
}

// Extracts every file into dest; the first failing code (from a header read or a file), or 0.
int ExtractAll(void* handle, const std::string& dest, std::vector<std::string>* names) {
  RARHeaderDataEx header{};
  int r = 0;
  while ((r = RARReadHeaderEx(handle, &header)) == ERAR_SUCCESS) {
    names->push_back(header.FileName);
    EXPECT_TRUE(header.Flags & RHDF_ENCRYPTED) << header.FileName;
    if (int processed = RARProcessFile(handle, RAR_EXTRACT, const_cast<char*>(dest.c_str()), nullptr);
        processed != ERAR_SUCCESS) {
      return processed;
    }
  }
  return r == ERAR_END_ARCHIVE ? ERAR_SUCCESS : r;
}

// A 40-character password, and one of characters outside ASCII (two, three and four UTF-8 bytes).
const char kLongPassword[] = "0123456789abcdefghijABCDEFGHIJ!#$%&()*+,";
const wchar_t kLongPasswordWide[] = L"0123456789abcdefghijABCDEFGHIJ!#$%&()*+,";
const char kUnicodePassword[] = "p\xC3\xA4ss \xE5\xAF\x86\xE7\xA0\x81 \xF0\x9F\x94\x91";
const wchar_t kUnicodePasswordWide[] = L"p\u00E4ss \u5BC6\u7801 \U0001F511";

TEST(EncryptedArchives, ExtractWithTheRightPasswordAndWriteNothingWithAWrongOne) {
  const struct {
    const char* what;
    Format format;
    bool headers;
    const char* password;
    const wchar_t* wide;
    int wrong_password_code;
  } cases[] = {
      {"RAR4 data, long password", Format::Rar4, false, kLongPassword, kLongPasswordWide, ERAR_BAD_DATA},
      {"RAR4 headers, Unicode password", Format::Rar4, true, kUnicodePassword, kUnicodePasswordWide,
       ERAR_BAD_PASSWORD},
      {"RAR5 data, Unicode password", Format::Rar5, false, kUnicodePassword, kUnicodePasswordWide,
       ERAR_BAD_PASSWORD},
      {"RAR5 headers, long password", Format::Rar5, true, kLongPassword, kLongPasswordWide, ERAR_BAD_PASSWORD},
  };
  // split.bin spans three volumes, which cut its encrypted stream wherever a volume fills: the parts
  // only decrypt as one stream.
  const std::vector<Entry> entries = {File("split.bin", 2500, 1), File("small.txt", 37, 2), File("empty", 0, 3)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    ArchiveOptions options;
    options.format = c.format;
    options.password = c.password;
    options.encrypt_data = true;
    options.encrypt_headers = c.headers;
    options.rar5_kdf_log2 = 10;
    options.volume_size = 1024;
    const rarfixture::WriteResult written = rarfixture::WriteArchive(dir.path() + "/set.rar", options, entries);
    ASSERT_TRUE(written.ok) << written.error;
    ASSERT_GE(written.volumes.size(), 3u);

    const std::string good_dest = dir.path() + "/good";
    const std::wstring right(c.wide);
    ArchiveHandle handle = OpenForExtraction(written.volumes.front(), &right);
    ASSERT_TRUE(handle);
    std::vector<std::string> names;
    EXPECT_EQ(ExtractAll(handle.get(), good_dest, &names), ERAR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string>{"split.bin", "small.txt", "empty"}));
    EXPECT_EQ(ReadAll(good_dest + "/split.bin"), PatternBytes(2500, 1));
    EXPECT_EQ(ReadAll(good_dest + "/small.txt"), PatternBytes(37, 2));
    EXPECT_EQ(ReadAll(good_dest + "/empty"), "");

    // A wrong password: nothing new in the destination, and a file already there keeps its content.
    const std::string bad_dest = dir.path() + "/bad";
    ASSERT_EQ(mkdir(bad_dest.c_str(), 0700), 0);
    { std::ofstream(bad_dest + "/small.txt") << "keep"; }
    const std::wstring wrong(L"not the password");
    ArchiveHandle wrong_handle = OpenForExtraction(written.volumes.front(), &wrong);
    ASSERT_TRUE(wrong_handle);
    names.clear();
    EXPECT_EQ(ExtractAll(wrong_handle.get(), bad_dest, &names), c.wrong_password_code);
    struct stat info {};
    EXPECT_NE(lstat((bad_dest + "/split.bin").c_str(), &info), 0);
    EXPECT_EQ(ReadAll(bad_dest + "/small.txt"), "keep");
  }
}

// RAR 3.x-4.x encrypted headers each carry a salt; the archiver gives them all the same one, and the
// files' data another. However many headers, that is one derivation per salt, not one per header.
TEST(EncryptedArchives, SaltSharedByManyHeadersIsDerivedOnce) {
  const struct {
    Format format;
    size_t derivations;
  } cases[] = {{Format::Rar4, 2}, {Format::Rar5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format == Format::Rar4 ? "RAR4" : "RAR5");
    ScratchFolder dir;
    ArchiveOptions options;
    options.format = c.format;
    options.password = "password";
    options.encrypt_data = true;
    options.encrypt_headers = true;
    options.rar5_kdf_log2 = 10;
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < 200; ++i) entries.push_back(File("f" + std::to_string(i), 20, i));
    const std::string path = dir.path() + "/many.rar";
    ASSERT_TRUE(rarfixture::WriteArchive(path, options, entries).ok);

    auto opened = orvelle::engine::ArchiveSession::Open(path, RAR_OM_EXTRACT);
    ASSERT_EQ(opened.status().code(), ERAR_SUCCESS);
    orvelle::engine::ArchiveSession& session = **opened;
    session.callbacks().SetPassword("password");
    int files = 0;
    int r = 0;
    while ((r = session.ReadHeader().code()) == ERAR_SUCCESS) {
      EXPECT_EQ(session.ProcessFile(RAR_TEST, {}, {}).code(), ERAR_SUCCESS);
      ++files;
    }
    EXPECT_EQ(r, ERAR_END_ARCHIVE);
    EXPECT_EQ(files, 200);
    EXPECT_EQ(session.key_derivations(), c.derivations);
  }
}

// Passwords are cut to 127 characters, as the archiver cuts them: a longer one opens an archive made
// with its first 127, and the cut keeps the RAR 3.x-4.x derivation's cost bounded.
TEST(EncryptedArchives, PasswordsLongerThan127CharactersAreCut) {
  ScratchFolder dir;
  ArchiveOptions options;
  options.format = Format::Rar5;
  options.password = std::string(127, 'x');
  options.encrypt_data = true;
  options.rar5_kdf_log2 = 10;
  const std::string path = dir.path() + "/long.rar";
  ASSERT_TRUE(rarfixture::WriteArchive(path, options, {File("a", 100, 7)}).ok);
  const struct {
    size_t length;
    int result;
  } cases[] = {{127, ERAR_SUCCESS}, {300, ERAR_SUCCESS}, {126, ERAR_BAD_PASSWORD}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::wstring password(c.length, L'x');
    ArchiveHandle handle = OpenForExtraction(path, &password);
    ASSERT_TRUE(handle);
    RARHeaderDataEx header{};
    ASSERT_EQ(RARReadHeaderEx(handle.get(), &header), ERAR_SUCCESS);
    EXPECT_EQ(RARProcessFile(handle.get(), RAR_TEST, nullptr, nullptr), c.result);
  }
}

}  // namespace

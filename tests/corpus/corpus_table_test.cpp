// The real-archive corpus through the component and the engine of this build: listings, archive flags
// and comments as the reference engine gave them, and extracted files byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "corpus_support.h"

namespace orvelle::component::corpus_test {
namespace {

namespace fs = std::filesystem;

const char kEmptySha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

uint32_t MethodCode(const std::string& method) {
  static const std::pair<const char*, uint32_t> kMethods[] = {{"Storing", 0x30}, {"Fastest", 0x31}, {"Fast", 0x32},
                                                              {"Normal", 0x33},  {"Good", 0x34},    {"Best", 0x35}};
  for (const auto& [name, code] : kMethods) {
    if (method == name) return code;
  }
  return 0;
}

uint32_t VersionCode(const std::string& version) {  // "2.9" -> 29
  size_t dot = version.find('.');
  if (dot == std::string::npos) return 0;
  return static_cast<uint32_t>(std::stoi(version.substr(0, dot)) * 10 + std::stoi(version.substr(dot + 1)));
}

bool IsDirectory(const TRARFileItem& item) {
  if (item.HostOS == "Unix") return (item.Attributes & 0170000) == 0040000;
  return (item.Attributes & 0x10) != 0;
}

std::string HostText(int os) {
  static const char* kHosts[] = {"DOS", "IBM OS/2", "Windows", "Unix"};
  return os >= 0 && os < 4 ? kHosts[os] : "unknown";
}

std::string RowName(const ::testing::TestParamInfo<ExpectedArchive>& info) {
  std::string name;
  for (char c : info.param.archive) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::vector<ExpectedArchive> Rows(bool listed_by_reference) {
  std::vector<ExpectedArchive> rows;
  for (const ExpectedArchive& row : ExpectedArchives()) {
    if (row.list_error.empty() == listed_by_reference) rows.push_back(row);
  }
  return rows;
}

TEST(Corpus, IsAvailable) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus at ORVELLE_CORPUS_DIR; the corpus tests have nothing to run";
  EXPECT_FALSE(ExpectedArchives().empty()) << "expected.json is missing or unreadable";
}

class ListedArchive : public ::testing::TestWithParam<ExpectedArchive> {};

// The component joins split files and lists them at their last part, with the whole packed size and
// the whole file's CRC. The reference listed the first part (its own size and the CRC of its own
// bytes), so for volumes the header dump, which joins parts as well, says what to expect.
ExpectedFile AsJoined(const ExpectedArchive& row, ExpectedFile file, const std::vector<DumpedFile>& dumped) {
  if (!row.volume) return file;
  for (const DumpedFile& part : dumped) {
    if (part.name == file.name) {
      file.pack_size = part.packed;
      file.crc = part.crc;
    }
  }
  return file;
}

// The dump shows no time for an entry without a stored modification time; the reference then listed
// an arbitrary one, which says nothing.
bool HasStoredTime(const std::string& name, const std::vector<DumpedFile>& dumped) {
  for (const DumpedFile& file : dumped) {
    if (file.name == name) return !file.date_time.empty();
  }
  return true;
}

std::string CodesOf(const ComponentRun& run) {
  std::string codes;
  for (int code : run.errors) codes += std::to_string(code) + " ";
  for (const auto& [name, result] : run.processed) {
    if (result != 0) codes += ToUtf8(name) + ":" + std::to_string(result) + " ";
  }
  return codes.empty() ? "none" : codes;
}

TEST_P(ListedArchive, ListsAndExtractsAsTheReference) {
  const ExpectedArchive& row = GetParam();
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  std::string destination = scratch.path() + "/dest";
  ComponentRun run = ListAndExtract(CorpusDir() + "/rar/" + row.archive, destination, row.password);

  EXPECT_TRUE(run.opened) << "codes " << CodesOf(run);
  const std::vector<DumpedFile> dumped = ReadHeaderDump(CorpusDir() + "/rar/" + row.archive + ".exp");
  const TRARArchiveInformation& information = run.information;
  // Behind encrypted headers too: the component's callback gives the password during the open.
  EXPECT_EQ(information.Comment(), row.comment);
  EXPECT_EQ(information.ArchiveComment(), !row.comment.empty());
  EXPECT_EQ(information.Locked(), row.locked);
  EXPECT_EQ(information.HeaderEncrypted(), row.header_encrypted);
  EXPECT_EQ(information.Recovery(), row.recovery_record);
  EXPECT_EQ(information.Signed(), row.auth_info);
  EXPECT_EQ(information.MultiVolume(), row.volume);
  bool any_solid = row.solid;
  bool any_encrypted = false;
  for (const ExpectedFile& file : row.files) {
    any_solid = any_solid || file.solid;
    any_encrypted = any_encrypted || file.encrypted;
  }
  EXPECT_EQ(information.Solid(), any_solid);
  EXPECT_EQ(information.Encryption(), any_encrypted);

  ASSERT_EQ(run.listed.size(), row.files.size());
  for (size_t i = 0; i < row.files.size(); ++i) {
    const ExpectedFile file = AsJoined(row, row.files[i], dumped);
    const TRARFileItem& item = run.listed[i];
    SCOPED_TRACE(file.name);
    EXPECT_EQ(ToUtf8(item.FileNameW), file.name);
    EXPECT_EQ(item.UnpackedSize, file.unp_size);
    EXPECT_EQ(item.PackedSize, file.pack_size);
    EXPECT_EQ(item.CRC32, UpperHex(file.crc));
    EXPECT_EQ(item.Encrypted, file.encrypted);
    EXPECT_EQ(IsDirectory(item), file.directory) << "attributes " << std::oct << item.Attributes;
    EXPECT_EQ(item.CompressionMethod, MethodCode(file.method));
    EXPECT_EQ(item.UnpackVersion, VersionCode(file.unp_version));
    if (HasStoredTime(file.name, dumped)) {
      EXPECT_NEAR(item.Time, DateTimeFromText(file.time), 0.5 / 86400) << "expected " << file.time;
    }
  }

  // Every regular file comes out as the reference extracted it; the only refusals allowed are links
  // that would lead out of the destination (bad data).
  std::set<std::string> data_names;
  for (const auto& [name, hash] : row.data) data_names.insert(name);
  bool all_processed = true;
  for (const auto& [wide_name, result] : run.processed) {
    std::string name = ToUtf8(wide_name);
    all_processed = all_processed && result == 0;
    if (data_names.count(name)) {
      EXPECT_EQ(result, 0) << name;
    } else {
      EXPECT_TRUE(result == 0 || result == 12) << name << " gave " << result;
    }
  }
  EXPECT_EQ(run.extracted, all_processed);
  for (const auto& [name, hash] : row.data) {
    std::string path = destination + "/" + name;
    if (hash == kEmptySha256) {
      // The reference left file copies empty; a copy must carry the listed size (its content is checked
      // through the file it copies).
      int64_t listed_size = 0;
      for (const ExpectedFile& file : row.files) {
        if (file.name == name) listed_size = file.unp_size;
      }
      std::error_code error;
      EXPECT_EQ(static_cast<int64_t>(fs::file_size(path, error)), listed_size) << name;
      continue;
    }
    EXPECT_EQ(Sha256OfFile(path), hash) << name;
  }
  EXPECT_EQ(LinksLeadingOutside(destination), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Reference, ListedArchive, ::testing::ValuesIn(Rows(true)), RowName);

std::vector<ExpectedArchive> EncryptedRows() {
  std::vector<ExpectedArchive> rows;
  for (const ExpectedArchive& row : Rows(true)) {
    if (row.password) rows.push_back(row);
  }
  return rows;
}

class EncryptedArchive : public ::testing::TestWithParam<ExpectedArchive> {};

// Without the right password nothing is extracted: no new file appears and an existing file of the
// same name keeps its content. RAR5 tells a wrong password by its check value (24); RAR 3.x-4.x data
// only fails its checksum (12), while its encrypted headers fail at the first one (24).
TEST_P(EncryptedArchive, WrongOrMissingPasswordWritesNothing) {
  const ExpectedArchive& row = GetParam();
  const bool rar5 = row.archive.rfind("rar5", 0) == 0;
  const struct {
    const char* what;
    std::optional<std::string> password;
    int code;
  } cases[] = {
      {"wrong password", std::string("wrong"), rar5 || row.header_encrypted ? 24 : 12},
      {"request cancelled", std::nullopt, 22},
  };
  // RAR 3.x-4.x data carries no password check, and an empty file decodes to nothing whatever the
  // key: its checksum matches with any password. Only encrypted headers give such files away.
  const bool only_empty_files = std::all_of(row.files.begin(), row.files.end(),
                                            [](const ExpectedFile& file) { return file.unp_size == 0; });
  const bool wrong_password_undetectable = !rar5 && !row.header_encrypted && only_empty_files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.password && wrong_password_undetectable) continue;
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string destination = scratch.path() + "/dest";
    fs::create_directories(destination);
    ASSERT_FALSE(row.files.empty());
    const std::string existing = destination + "/" + row.files.front().name;
    { std::ofstream(existing) << "keep"; }
    const std::string existing_hash = Sha256OfFile(existing);

    ComponentRun run = ListAndExtract(CorpusDir() + "/rar/" + row.archive, destination, c.password);

    EXPECT_FALSE(run.extracted);
    std::vector<int> codes = run.errors;
    for (const auto& [name, result] : run.processed) codes.push_back(result);
    EXPECT_NE(std::find(codes.begin(), codes.end(), c.code), codes.end()) << "codes " << CodesOf(run);
    std::vector<std::string> present;
    for (const auto& entry : fs::recursive_directory_iterator(destination)) present.push_back(entry.path().string());
    EXPECT_EQ(present, std::vector<std::string>{existing});
    EXPECT_EQ(Sha256OfFile(existing), existing_hash);
  }
}

INSTANTIATE_TEST_SUITE_P(Reference, EncryptedArchive, ::testing::ValuesIn(EncryptedRows()), RowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EncryptedArchive);

// RAR 1.5-2.x archives, which the reference engine could not read: their header dumps tell what to list.
class OldFormatArchive : public ::testing::TestWithParam<ExpectedArchive> {};

TEST_P(OldFormatArchive, ListsAsDumpedAndExtractsWithMatchingCrc) {
  const ExpectedArchive& row = GetParam();
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  std::string destination = scratch.path() + "/dest";
  std::vector<DumpedFile> dumped = ReadHeaderDump(CorpusDir() + "/rar/" + row.archive + ".exp");
  ASSERT_FALSE(dumped.empty());
  ComponentRun run = ListAndExtract(CorpusDir() + "/rar/" + row.archive, destination, std::string("password"));

  EXPECT_TRUE(run.opened) << "codes " << CodesOf(run);
  ASSERT_EQ(run.listed.size(), dumped.size());
  for (size_t i = 0; i < dumped.size(); ++i) {
    const DumpedFile& file = dumped[i];
    const TRARFileItem& item = run.listed[i];
    SCOPED_TRACE(file.name);
    EXPECT_EQ(ToUtf8(item.FileNameW), file.name);
    EXPECT_EQ(item.PackedSize, file.packed);
    EXPECT_EQ(item.UnpackedSize, file.unpacked);
    EXPECT_EQ(item.CRC32, UpperHex(file.crc));
    EXPECT_EQ(item.HostOS, HostText(file.os));
    EXPECT_EQ(item.UnpackVersion, static_cast<uint32_t>(file.version));
    EXPECT_EQ(item.CompressionMethod, 0x30u + static_cast<uint32_t>(file.method));
    EXPECT_EQ(item.Encrypted, file.encrypted);
    EXPECT_NEAR(item.Time, DateTimeFromText(file.date_time), 0.5 / 86400) << "expected " << file.date_time;
  }

  ASSERT_EQ(run.processed.size(), dumped.size());
  for (size_t i = 0; i < dumped.size(); ++i) {
    const DumpedFile& file = dumped[i];
    int result = run.processed[i].second;
    std::string path = destination + "/" + file.name;
    SCOPED_TRACE(file.name);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Crc32OfFile(path), std::optional<uint32_t>(file.crc));
  }
}

INSTANTIATE_TEST_SUITE_P(HeaderDump, OldFormatArchive, ::testing::ValuesIn(Rows(false)), RowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ListedArchive);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OldFormatArchive);

TEST(SymlinkTraversal, WritesNothingOutsideTheDestination) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus at ORVELLE_CORPUS_DIR";
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  std::string destination = scratch.path() + "/dest";
  ComponentRun run = ListAndExtract(CorpusDir() + "/rar/rar5-evil-symlink-traversal.rar", destination, std::nullopt);
  EXPECT_TRUE(run.opened);
  std::set<std::string> beside_destination;
  for (const auto& entry : fs::directory_iterator(scratch.path())) beside_destination.insert(entry.path().filename());
  EXPECT_EQ(beside_destination, std::set<std::string>{"dest"});
  EXPECT_EQ(LinksLeadingOutside(destination), std::vector<std::string>{});
  // The link "up" -> ".." is refused; its file then lands in a real folder inside the destination.
  EXPECT_FALSE(fs::is_symlink(destination + "/up"));
  for (const auto& [name, result] : run.processed) {
    if (name == L"up") {
      EXPECT_NE(result, 0);
    }
  }
}

}  // namespace
}  // namespace orvelle::component::corpus_test

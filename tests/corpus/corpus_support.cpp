#include "corpus_support.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mini_json.h"

namespace orvelle::corpus {

namespace fs = std::filesystem;

std::string CorpusDir() {
#ifdef ORVELLE_CORPUS_DIR
  std::error_code error;
  if (fs::is_directory(fs::path(ORVELLE_CORPUS_DIR) / "rar", error)) return ORVELLE_CORPUS_DIR;
#endif
  return "";
}

namespace {

// Loads the engine before any test, as the first user of the libraries it brings in, so that what
// their initialisers allocate stays reachable for the leak checker; without it the checker reports
// those few bytes as a leak of whichever test loaded the engine first.
struct EnginePin {
  EnginePin() { handle = dlopen("libunrar.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }
  void* handle = nullptr;
} engine_pin;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<ExpectedArchive> LoadExpected() {
  std::vector<ExpectedArchive> rows;
  std::string dir = CorpusDir();
  if (dir.empty()) return rows;
  JsonValue root;
  std::string error;
  if (!ParseJson(ReadWhole(dir + "/expected.json"), &root, &error)) return rows;
  for (const JsonValue& item : root.items) {
    ExpectedArchive row;
    row.archive = item["archive"].text;
    const JsonValue& header = item["arcHeader"];
    row.comment = header["comment"].text;
    const JsonValue& flags = header["flags"];
    row.auth_info = flags["authInfo"].boolean;
    row.header_encrypted = flags["headerEncrypted"].boolean;
    row.locked = flags["lock"].boolean;
    row.recovery_record = flags["recoveryRecord"].boolean;
    row.solid = flags["solid"].boolean;
    row.volume = flags["volume"].boolean;
    if (!item["password"].IsNull()) row.password = item["password"].text;
    row.list_error = item["listError"].text;
    for (const JsonValue& file : item["files"].items) {
      ExpectedFile expected;
      expected.name = file["name"].text;
      expected.pack_size = static_cast<int64_t>(file["packSize"].number);
      expected.unp_size = static_cast<int64_t>(file["unpSize"].number);
      expected.crc = static_cast<uint32_t>(file["crc"].number);
      expected.time = file["time"].text;
      expected.method = file["method"].text;
      expected.unp_version = file["unpVer"].text;
      expected.encrypted = file["flags"]["encrypted"].boolean;
      expected.solid = file["flags"]["solid"].boolean;
      expected.directory = file["flags"]["directory"].boolean;
      row.files.push_back(expected);
    }
    for (const auto& [name, hash] : item["data"].members) row.data[name] = hash.text;
    rows.push_back(std::move(row));
  }
  return rows;
}

// The value of "key=" in a dump line, up to the next space ("" when absent).
std::string DumpField(const std::string& line, const std::string& key) {
  size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) {
    if (line.rfind(key + "=", 0) != 0) return "";
    at = 0;
  } else {
    at += 1;
  }
  at += key.size() + 1;
  size_t end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

void PrintTo(const ExpectedArchive& row, std::ostream* out) { *out << row.archive; }

const std::vector<ExpectedArchive>& ExpectedArchives() {
  static const std::vector<ExpectedArchive> rows = LoadExpected();
  return rows;
}

std::vector<DumpedFile> ReadHeaderDump(const std::string& path) {
  std::vector<DumpedFile> files;
  std::istringstream dump(ReadWhole(path));
  std::string line;
  bool in_file = false;
  while (std::getline(dump, line)) {
    if (!line.empty() && line[0] != ' ') {
      in_file = line.rfind("FILE:", 0) == 0 || line.rfind("R5_FILE:", 0) == 0;
      if (in_file) files.emplace_back();
      continue;
    }
    if (!in_file) continue;
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    std::string body = line.substr(first);
    DumpedFile& file = files.back();
    if (body.rfind("name=", 0) == 0) {
      file.name = body.substr(5);
      continue;
    }
    if (body.rfind("comment=", 0) == 0) continue;
    if (body.rfind("flags=", 0) == 0 && body.find("PASSWORD") != std::string::npos) file.encrypted = true;
    if (std::string os = DumpField(body, "os"); !os.empty()) file.os = std::stoi(os);
    if (std::string version = DumpField(body, "ver"); !version.empty()) file.version = std::stoi(version);
    if (std::string method = DumpField(body, "meth"); !method.empty()) file.method = std::stoi(method);
    if (std::string packed = DumpField(body, "cmp"); !packed.empty()) file.packed = std::stoll(packed);
    if (std::string unpacked = DumpField(body, "dec"); !unpacked.empty()) file.unpacked = std::stoll(unpacked);
    if (std::string crc = DumpField(body, "crc"); !crc.empty()) file.crc = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
    if (size_t at = body.find("date_time="); at != std::string::npos) file.date_time = body.substr(at + 10, 19);
  }
  return files;
}

std::vector<std::string> CorpusArchiveFiles() {
  std::vector<std::string> names;
  std::string dir = CorpusDir();
  if (dir.empty()) return names;
  for (const auto& entry : fs::directory_iterator(fs::path(dir) / "rar")) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".exp") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  for (wchar_t wide : text) {
    uint32_t c = static_cast<uint32_t>(wide);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    uint32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    for (int k = 1; k <= extra && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += static_cast<wchar_t>(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

TDateTime DateTimeFromText(const std::string& text) {
  if (text.size() < 19) return 0;
  int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  int hour = std::stoi(text.substr(11, 2)), minute = std::stoi(text.substr(14, 2)), second = std::stoi(text.substr(17, 2));
  // Days from the civil date (proleptic Gregorian), then shifted to the 30 December 1899 epoch.
  auto days_from_civil = [](int y, int m, int d) {
    y -= m <= 2;
    int era = (y >= 0 ? y : y - 399) / 400;
    int year_of_era = y - era * 400;
    int day_of_year = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
  };
  int days = days_from_civil(year, month, day) - days_from_civil(1899, 12, 30);
  return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::string UpperHex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%X", value);
  return text;
}

std::string Sha256OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  std::array<char, 65536> buffer;
  while (in) {
    in.read(buffer.data(), buffer.size());
    EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  std::string hex;
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::optional<uint32_t> Crc32OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[i] = c;
    }
    return entries;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  char byte;
  while (in.get(byte)) crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "orvelle-corpus-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Read-only folders restored from an archive would stop the removal.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::vector<std::string> LinksLeadingOutside(const std::string& folder) {
  std::vector<std::string> outside;
  std::error_code error;
  fs::path root = fs::weakly_canonical(folder, error);
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_symlink(error)) continue;
    fs::path target = fs::read_symlink(it->path(), error);
    fs::path resolved = fs::weakly_canonical(target.is_absolute() ? target : it->path().parent_path() / target, error);
    auto [root_end, ignored] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (root_end != root.end()) outside.push_back(it->path().string() + " -> " + target.string());
  }
  return outside;
}

ComponentRun ListAndExtract(const std::string& archive_path, const std::string& destination,
                            const std::optional<std::string>& password) {
  ComponentRun run;
  TRAR rar;
  rar.OnListFile = [&run](TRAR*, const TRARFileItem& item) { run.listed.push_back(item); };
  rar.OnError = [&run](TRAR*, int32_t code, TRAROperation) {
    if (code != 0) run.errors.push_back(code);
  };
  rar.OnFileProcessed = [&run](TRAR*, const std::wstring& name, TRAROperation operation, int32_t result) {
    if (operation == roExtract) run.processed.emplace_back(name, result);
  };
  rar.OnPasswordRequired = [&password](TRAR*, bool, const std::wstring&, std::string& new_password, bool& cancel) {
    if (password) {
      new_password = *password;
    } else {
      cancel = true;
    }
  };
  rar.OnNextVolumeRequired = [](TRAR*, const std::string&, std::string&, bool& cancel) { cancel = true; };
  rar.OnReplace = [](TRAR*, const TRARReplaceData&, const TRARReplaceData&, TRARReplaceAction& action) {
    action = rrOverwrite;
  };
  run.opened = rar.OpenFile(archive_path);
  run.information = rar.ArchiveInformation();
  run.extracted = rar.Extract(FromUtf8(destination) + L"/", true, nullptr);
  return run;
}

}  // namespace orvelle::corpus

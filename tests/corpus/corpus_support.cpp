/*
 * Shared helpers for the corpus tests: text and date conversion, file digests, a check for links
 * leading out of a folder, and one pass of the component over an archive. A static object loads
 * the engine library when the program starts. ListAndExtract sets TRAR's callbacks to collect into
 * a ComponentRun, then calls OpenFile, reads the archive information and calls Extract, in that
 * order. The other functions are standalone checks that the tests run on extracted output.
 */
#include "corpus_support.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TextConversion.h"
#include "utf8_append.h"

namespace orvelle::component::corpus_test {

namespace fs = std::filesystem;

namespace {

// Loads the engine before any test, as the first user of the libraries it brings in, so that what
// their initialisers allocate stays reachable for the leak checker; without it the checker reports
// those few bytes as a leak of whichever test loaded the engine first.
struct EnginePin {
  // RTLD_NODELETE keeps the library mapped even after a dlclose, so what its initialisers
  // allocated stays reachable; a failed load only leaves handle null.
  EnginePin() { handle = dlopen("libunrar.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }
  void* handle = nullptr;
} engine_pin;

}  // namespace

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  for (wchar_t wide : text) engine::AppendUtf8(out, static_cast<char32_t>(wide));
  return out;
}

std::wstring FromUtf8(const std::string& text) { return WideFromNarrow(text); }

TDateTime DateTimeFromText(const std::string& text) {
  // Text shorter than "YYYY-MM-DD HH:MM:SS" gives 0, which is the epoch itself. The fields are
  // read at fixed offsets.
  if (text.size() < 19) return 0;
  int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  int hour = std::stoi(text.substr(11, 2)), minute = std::stoi(text.substr(14, 2)), second = std::stoi(text.substr(17, 2));
  // Days from the civil date (proleptic Gregorian), then shifted to the 30 December 1899 epoch.
  auto days_from_civil = [](int y, int m, int d) {
    // The year is counted from March, so a leap day falls last. Example: 1970-01-01 gives y 1969,
    // era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 584388 + 135080 - 719468 =
    // 0.
    y -= m <= 2;
    int era = (y >= 0 ? y : y - 399) / 400;
    int year_of_era = y - era * 400;
    int day_of_year = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
  };
  // Example: 1899-12-30 gives 0, and 1900-01-01 gives 2.
  int days = days_from_civil(year, month, day) - days_from_civil(1899, 12, 30);
  // The time of day becomes a fraction, so 12:00:00 adds 0.5.
  return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::string UpperHex(uint32_t value) {
  char text[16];
  // Upper case with no leading zeros: 0x0ABC prints "ABC". Sixteen chars hold all eight digits.
  snprintf(text, sizeof text, "%X", value);
  return text;
}

std::string Sha256OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  std::array<char, 65536> buffer;
  // The last, short read still adds its gcount bytes, and a read that gets nothing adds none.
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
    // Each digest byte becomes two hex digits, high nibble first, so SHA-256's 32 bytes make 64
    // characters.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::optional<uint32_t> Crc32OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The standard reflected CRC-32 table, built once on the first call. Both the starting value and
  // the result are inverted.
  static const std::array<uint32_t, 256> kTable = [] {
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
  while (in.get(byte)) crc = kTable[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::vector<std::string> LinksLeadingOutside(const std::string& folder) {
  std::vector<std::string> outside;
  std::error_code error;
  fs::path root = fs::weakly_canonical(folder, error);
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_symlink(error)) continue;
    fs::path target = fs::read_symlink(it->path(), error);
    // A relative target resolves against the link's own folder, not the current directory.
    fs::path resolved = fs::weakly_canonical(target.is_absolute() ? target : it->path().parent_path() / target, error);
    // A link is outside when root is not a prefix of the resolved path, compared element by
    // element. Example: root /s/dest and dest/up -> ".." resolve to /s, which stops before "dest",
    // so it is reported.
    auto [root_end, ignored] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (root_end != root.end()) outside.push_back(it->path().string() + " -> " + target.string());
  }
  return outside;
}

ComponentRun ListAndExtract(const std::string& archive_path, const std::string& destination,
                            const std::optional<std::string>& password) {
  ComponentRun run;
  TRAR rar;
  // The callbacks capture run and password by reference, which is safe because rar is destroyed
  // when this function returns.
  rar.OnListFile = [&run](TRAR*, const TRARFileItem& item) { run.listed.push_back(item); };
  rar.OnError = [&run](TRAR*, int32_t code, TRAROperation) {
    if (code != 0) run.errors.push_back(code);
  };
  rar.OnFileProcessed = [&run](TRAR*, const std::wstring& name, TRAROperation operation, int32_t result) {
    // Only results from extraction are kept; the listing walk's results are dropped.
    if (operation == roExtract) run.processed.emplace_back(name, result);
  };
  rar.OnPasswordRequired = [&password](TRAR*, bool, const std::wstring&, std::string& new_password, bool& cancel) {
    if (password) {
      new_password = *password;
    } else {
      cancel = true;
    }
  };
  // Every request for another volume is cancelled.
  rar.OnNextVolumeRequired = [](TRAR*, const std::string&, std::string&, bool& cancel) { cancel = true; };
  rar.OnReplace = [](TRAR*, const TRARReplaceData&, const TRARReplaceData&, TRARReplaceAction& action) {
    action = rrOverwrite;
  };
  // Extract runs even if OpenFile failed, so its result and codes are recorded too.
  run.opened = rar.OpenFile(archive_path);
  run.information = rar.ArchiveInformation();
  run.extracted = rar.Extract(FromUtf8(destination) + L"/", true, nullptr);
  return run;
}

}  // namespace orvelle::component::corpus_test

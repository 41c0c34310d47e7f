/*
 * Finds the corpus folder, lists the archives in its rar/ subfolder and reads them. Every function
 * goes back through CorpusDir, so each call checks the environment and the disk again.
 */
#include "corpus.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orvelle::test_support {

namespace fs = std::filesystem;

std::string CorpusDir() {
  const char* from_environment = std::getenv("ORVELLE_CORPUS_DIR");
  // An unset or empty variable falls back to ORVELLE_CORPUS_DIR, the value fixed at build time.
  const std::string dir =
      from_environment != nullptr && *from_environment != '\0' ? from_environment : ORVELLE_CORPUS_DIR;
  std::error_code error;
  // The error_code overload keeps a missing or unreadable folder from throwing; such a folder
  // gives the empty string.
  return fs::is_directory(fs::path(dir) / "rar", error) ? dir : std::string();
}

bool CorpusPresent() { return !CorpusDir().empty(); }

std::string CorpusArchive(const std::string& file_name) { return CorpusDir() + "/rar/" + file_name; }

std::vector<std::string> CorpusArchiveNames() {
  std::vector<std::string> names;
  const std::string dir = CorpusDir();
  if (dir.empty()) return names;
  for (const auto& entry : fs::directory_iterator(fs::path(dir) / "rar")) {
    // Skips header dumps (.exp); the sort gives a fixed order, which directory_iterator does not.
    if (entry.path().extension() != ".exp") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<uint8_t>> ReadCorpusArchive(const std::string& file_name) {
  if (!CorpusPresent()) return std::nullopt;
  std::ifstream in(CorpusArchive(file_name), std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orvelle::test_support

#include "corpus_reference.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "checksums.h"
#include "corpus.h"
#include "expected_listing.h"
#include "header_dump.h"

namespace orvelle::engine::decode_test {
namespace {

Codec CodecOfVersion(int version) {
  if (version < 20) return Codec::Rar15;
  if (version < 29) return Codec::Rar20;
  return Codec::Rar29;
}

// Reads the header dump beside an archive; the dump names entries, sizes, CRCs and codecs.
ReferenceArchive ParseDump(const std::string& path, const std::string& file_name) {
  ReferenceArchive archive;
  archive.file_name = file_name;
  archive.path = path;
  archive.plain = true;
  for (const test_support::DumpedFile& file : test_support::ReadHeaderDump(path + ".exp")) {
    ReferenceEntry& entry = archive.entries.emplace_back();
    entry.name = NormalName(file.name);
    entry.regular = file.kind == "F--";
    entry.codec = file.rar5 ? Codec::Rar50 : Codec::Rar29;
    for (const char* refusing : {"PASSWORD", "AES256", "SPLIT_AFTER", "SPLIT_BEFORE"}) {
      archive.plain = archive.plain && !file.HasFlag(refusing);
    }
    archive.solid = archive.solid || file.HasFlag("SOLID");
    for (int code = 0; code <= 6; ++code) {
      if (file.HasFlag("D" + std::to_string(64 << code))) entry.dictionary_bytes = uint64_t{64 * 1024} << code;
    }
    if (file.version >= 0) entry.codec = CodecOfVersion(file.version);
    if (const std::string algorithm = file.Field("cmp_algo"); !algorithm.empty()) {
      entry.codec = algorithm == "0" ? Codec::Rar50 : Codec::Rar70;
      entry.stored = file.Field("cmp_meth") == "0";
      entry.dictionary_bytes = uint64_t{128 * 1024} << std::stoi(file.Field("dict"));
      archive.solid = archive.solid || file.Field("solid") == "True";
    }
    if (file.method >= 0) entry.stored = file.method == 0;
    entry.unpacked_size = static_cast<uint64_t>(file.unpacked);
    entry.crc = file.crc;
    for (const std::string& line : file.lines) {
      if (line.rfind("redir:", 0) == 0) entry.regular = false;  // a link: its content is elsewhere
      if (line.find("algo=0:AES256") != std::string::npos) archive.plain = false;
    }
  }
  if (archive.entries.empty()) {
    archive.plain = false;  // a later volume, or headers the dump could not read
  }
  // The dump shows only the newest of several versions of a file; the listing has the older ones
  // as "name;n". They go just before the newest, with its codec.
  const test_support::ExpectedArchive* expected = test_support::FindExpectedArchive(file_name);
  for (const auto& [listed_name, sha256] : expected ? expected->data : std::map<std::string, std::string>()) {
    const std::string name = NormalName(listed_name);
    auto same = std::find_if(archive.entries.begin(), archive.entries.end(),
                             [&](const ReferenceEntry& e) { return e.name == name; });
    if (same != archive.entries.end()) {
      same->sha256 = sha256;
      continue;
    }
    const size_t semicolon = name.rfind(';');
    auto newest = std::find_if(archive.entries.begin(), archive.entries.end(), [&](const ReferenceEntry& e) {
      return semicolon != std::string::npos && e.name == name.substr(0, semicolon);
    });
    if (newest != archive.entries.end()) {
      ReferenceEntry older = *newest;
      older.name = name;
      older.sha256 = sha256;
      archive.entries.insert(newest, older);
    }
  }
  return archive;
}

}  // namespace

std::vector<ReferenceArchive> LoadCorpusArchives() {
  std::vector<ReferenceArchive> archives;
  for (const std::string& name : test_support::CorpusArchiveNames()) {
    const std::string path = test_support::CorpusArchive(name);
    if (std::filesystem::path(name).extension() == ".rar" && std::filesystem::exists(path + ".exp")) {
      archives.push_back(ParseDump(path, name));
    }
  }
  return archives;
}

std::optional<ReferenceArchive> LoadCorpusArchive(const std::string& file_name) {
  for (ReferenceArchive& archive : LoadCorpusArchives()) {
    if (archive.file_name == file_name) {
      return std::move(archive);
    }
  }
  return std::nullopt;
}

std::string NormalName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  while (!name.empty() && name.back() == '/') {
    name.pop_back();
  }
  return name;
}

std::vector<const ReferenceEntry*> MatchEntries(const ReferenceArchive& archive,
                                                const std::vector<std::string>& decoded_names) {
  std::vector<const ReferenceEntry*> matches;
  std::vector<bool> used(archive.entries.size());
  size_t after_last = 0;
  for (const std::string& decoded : decoded_names) {
    size_t found = archive.entries.size();
    for (size_t i = 0; i < archive.entries.size() && found == archive.entries.size(); ++i) {
      if (!used[i] && archive.entries[i].name == NormalName(decoded)) {
        found = i;
      }
    }
    for (size_t i = after_last; i < archive.entries.size() && found == archive.entries.size(); ++i) {
      if (!used[i] && archive.entries[i].regular) {
        found = i;
      }
    }
    if (found == archive.entries.size()) {
      matches.push_back(nullptr);
      continue;
    }
    used[found] = true;
    after_last = found + 1;
    matches.push_back(&archive.entries[found]);
  }
  return matches;
}

bool MatchesReference(const ReferenceEntry& entry, const std::vector<unsigned char>& bytes) {
  if (!entry.sha256.empty()) {
    return test_support::Sha256Hex(bytes) == entry.sha256;
  }
  return bytes.size() == entry.unpacked_size && test_support::Crc32Of(bytes) == entry.crc;
}

}  // namespace orvelle::engine::decode_test

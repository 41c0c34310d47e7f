#include "corpus_reference.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace orvelle::engine::decode_test {
namespace {

struct ExpectedDigest {
  const char* archive;
  const char* name;
  const char* sha256;
};

const ExpectedDigest kExpectedDigests[] = {
#include "expected_sha256.inc"
    {nullptr, nullptr, nullptr},
};

// The value after "key=" up to the next space, or empty.
std::string Field(const std::string& line, const std::string& key) {
  size_t at = 0;
  while ((at = line.find(key + "=", at)) != std::string::npos) {
    if (at == 0 || line[at - 1] == ' ') {
      const size_t start = at + key.size() + 1;
      return line.substr(start, line.find(' ', start) - start);
    }
    at += key.size();
  }
  return {};
}

bool HasFlag(const std::string& line, const std::string& flag) {
  const size_t colon = line.find(':');
  if (line.find("flags=") == std::string::npos || colon == std::string::npos) {
    return false;
  }
  std::stringstream tokens(line.substr(colon + 1));
  std::string token;
  while (std::getline(tokens, token, ',')) {
    if (token == flag) {
      return true;
    }
  }
  return false;
}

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
  std::ifstream dump(path + ".exp");
  std::string line;
  ReferenceEntry* entry = nullptr;
  while (std::getline(dump, line)) {
    const std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (trimmed.rfind("FILE:", 0) == 0 || trimmed.rfind("R5_FILE:", 0) == 0) {
      entry = &archive.entries.emplace_back();
      entry->regular = Field(trimmed, "is") == "F--";
      entry->codec = trimmed[0] == 'R' ? Codec::Rar50 : Codec::Rar29;
      continue;
    }
    if (entry == nullptr) {
      continue;
    }
    if (trimmed.rfind("name=", 0) == 0) {
      entry->name = NormalName(trimmed.substr(5));
    } else if (trimmed.find("flags=") != std::string::npos) {
      for (const char* refusing : {"PASSWORD", "AES256", "SPLIT_AFTER", "SPLIT_BEFORE"}) {
        archive.plain = archive.plain && !HasFlag(trimmed, refusing);
      }
      archive.solid = archive.solid || HasFlag(trimmed, "SOLID");
      for (int code = 0; code <= 6; ++code) {
        if (HasFlag(trimmed, "D" + std::to_string(64 << code))) {
          entry->dictionary_bytes = uint64_t{64 * 1024} << code;
        }
      }
    } else if (!Field(trimmed, "ver").empty()) {
      entry->codec = CodecOfVersion(std::stoi(Field(trimmed, "ver")));
    } else if (!Field(trimmed, "cmp_algo").empty()) {
      entry->codec = Field(trimmed, "cmp_algo") == "0" ? Codec::Rar50 : Codec::Rar70;
      entry->stored = Field(trimmed, "cmp_meth") == "0";
      entry->dictionary_bytes = uint64_t{128 * 1024} << std::stoi(Field(trimmed, "dict"));
      archive.solid = archive.solid || Field(trimmed, "solid") == "True";
    }
    if (!Field(trimmed, "meth").empty()) {
      entry->stored = Field(trimmed, "meth") == "0";
    }
    if (!Field(trimmed, "dec").empty()) {
      entry->unpacked_size = std::stoull(Field(trimmed, "dec"));
    }
    if (!Field(trimmed, "crc").empty()) {
      entry->crc = static_cast<uint32_t>(std::stoul(Field(trimmed, "crc"), nullptr, 16));
    }
    if (trimmed.rfind("redir:", 0) == 0) {
      entry->regular = false;  // a link: its content is elsewhere
    }
    if (trimmed.find("algo=0:AES256") != std::string::npos) {
      archive.plain = false;
    }
  }
  if (archive.entries.empty()) {
    archive.plain = false;  // a later volume, or headers the dump could not read
  }
  // The dump shows only the newest of several versions of a file; the listing has the older ones
  // as "name;n". They go just before the newest, with its codec.
  for (const ExpectedDigest* row = kExpectedDigests; row->archive != nullptr; ++row) {
    if (file_name != row->archive) {
      continue;
    }
    const std::string name = NormalName(row->name);
    auto same = std::find_if(archive.entries.begin(), archive.entries.end(),
                             [&](const ReferenceEntry& e) { return e.name == name; });
    if (same != archive.entries.end()) {
      same->sha256 = row->sha256;
      continue;
    }
    const size_t semicolon = name.rfind(';');
    auto newest = std::find_if(archive.entries.begin(), archive.entries.end(), [&](const ReferenceEntry& e) {
      return semicolon != std::string::npos && e.name == name.substr(0, semicolon);
    });
    if (newest != archive.entries.end()) {
      ReferenceEntry older = *newest;
      older.name = name;
      older.sha256 = row->sha256;
      archive.entries.insert(newest, older);
    }
  }
  return archive;
}

}  // namespace

std::string CorpusDir() {
  const std::filesystem::path dir(ORVELLE_CORPUS_DIR);
  std::error_code error;
  return std::filesystem::is_directory(dir / "rar", error) ? dir.string() : std::string();
}

std::vector<ReferenceArchive> LoadCorpusArchives() {
  std::vector<ReferenceArchive> archives;
  const std::string dir = CorpusDir();
  if (dir.empty()) {
    return archives;
  }
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(std::filesystem::path(dir) / "rar")) {
    const std::string name = item.path().filename().string();
    if (item.path().extension() == ".rar" && std::filesystem::exists(item.path().string() + ".exp")) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    archives.push_back(ParseDump(dir + "/rar/" + name, name));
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

std::vector<unsigned char> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Sha256Hex(const std::vector<unsigned char>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

uint32_t Crc32(const std::vector<unsigned char>& bytes) {
  return static_cast<uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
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
    return Sha256Hex(bytes) == entry.sha256;
  }
  return bytes.size() == entry.unpacked_size && Crc32(bytes) == entry.crc;
}

}  // namespace orvelle::engine::decode_test

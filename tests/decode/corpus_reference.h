// What the corpus says each archive holds, for the decoders' tests.
#ifndef ORVELLE_TESTS_DECODE_CORPUS_REFERENCE_H
#define ORVELLE_TESTS_DECODE_CORPUS_REFERENCE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/raw_decoder.h"

namespace orvelle::engine::decode_test {

struct ReferenceEntry {
  std::string name;  // "/"-separated; old versions carry their ";n" suffix
  bool regular = false;
  bool stored = false;
  uint32_t crc = 0;
  uint64_t unpacked_size = 0;
  Codec codec = Codec::Rar29;
  uint64_t dictionary_bytes = 0;
  std::string sha256;  // empty when the reference listing has none for this entry
};

struct ReferenceArchive {
  std::string file_name;
  std::string path;
  bool solid = false;
  // A single, unencrypted volume.
  bool plain = false;
  std::vector<ReferenceEntry> entries;
};

// Every *.rar archive of the corpus with a header dump, in name order.
std::vector<ReferenceArchive> LoadCorpusArchives();
std::optional<ReferenceArchive> LoadCorpusArchive(const std::string& file_name);

// Turns "\" into "/" and drops a trailing "/".
std::string NormalName(std::string name);

// The content check of one entry: SHA-256 when the reference has it, else size and CRC32.
bool MatchesReference(const ReferenceEntry& entry, const std::vector<unsigned char>& bytes);

// For each name a decoder reported, in order, the reference entry it is (null for none). A name
// matches exactly; a name that matches nothing (libraries garble some 8-bit and Unicode names) is
// taken as the next unmatched regular entry in archive order.
std::vector<const ReferenceEntry*> MatchEntries(const ReferenceArchive& archive,
                                                const std::vector<std::string>& decoded_names);

}  // namespace orvelle::engine::decode_test

#endif

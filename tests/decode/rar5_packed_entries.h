// Test helper: the packed bytes of every file entry of a RAR5 archive, found with the engine's own
// block parser, joined across the volumes given, with what the header says about them.
#ifndef ORVELLE_TESTS_DECODE_RAR5_PACKED_ENTRIES_H
#define ORVELLE_TESTS_DECODE_RAR5_PACKED_ENTRIES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/archive_entry.h"
#include "byte_source.h"

namespace orvelle::engine::decode_test {

struct PackedEntry {
  ArchiveEntry header;  // of the entry's first part
  std::vector<unsigned char> packed;
};

// Every file entry (no service entries) of the archive whose volumes are given in order. False when
// a volume cannot be opened or its headers not read; true and no entries when the headers are encrypted
// or the archive is not RAR5.
bool ReadRar5PackedEntries(const std::vector<std::string>& volume_paths, std::vector<PackedEntry>* entries);

// A byte source over bytes held in memory.
std::shared_ptr<ByteSource> SourceOf(std::vector<unsigned char> bytes);

}  // namespace orvelle::engine::decode_test

#endif

// The running checksum of an entry's unpacked data: CRC32 or BLAKE2sp, as its header says.
#ifndef ORVELLE_ENGINE_CHECKSUM_H
#define ORVELLE_ENGINE_CHECKSUM_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "format/archive_entry.h"
#include "check/hashes.h"

namespace orvelle::engine {

class EntryChecksum {
 public:
  explicit EntryChecksum(HashKind kind);
  void Update(const void* data, size_t size);
  // Whether the data seen so far matches what the header stores. With mac_key (an encrypted RAR5
  // entry with MAC checksums) the header stores the checksum converted with that key.
  bool Matches(const ArchiveEntry& entry, const std::array<uint8_t, 32>* mac_key = nullptr);

 private:
  HashKind kind_;
  uint32_t crc_ = 0;
  std::optional<crypto::Blake2spHasher> blake_;  // only for entries that store a BLAKE2sp digest
};

}  // namespace orvelle::engine

#endif

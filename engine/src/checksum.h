// The running checksum of an entry's unpacked data: CRC32 or BLAKE2sp, as its header says.
#ifndef ORVELLE_ENGINE_CHECKSUM_H
#define ORVELLE_ENGINE_CHECKSUM_H

#include <blake2.h>

#include <cstddef>
#include <cstdint>

#include "archive_entry.h"

namespace orvelle::engine {

class EntryChecksum {
 public:
  explicit EntryChecksum(HashKind kind);
  void Update(const void* data, size_t size);
  // Whether the data seen so far matches what the header stores.
  bool Matches(const ArchiveEntry& entry);

 private:
  HashKind kind_;
  uint32_t crc_ = 0;
  blake2sp_state blake_{};
};

}  // namespace orvelle::engine

#endif

#include "checksum.h"

#include <cstring>

#include "crc32.h"

namespace orvelle::engine {

EntryChecksum::EntryChecksum(HashKind kind) : kind_(kind) {
  if (kind_ == HashKind::Blake2sp) blake2sp_init(&blake_, BLAKE2S_OUTBYTES);
}

void EntryChecksum::Update(const void* data, size_t size) {
  if (kind_ == HashKind::Crc32) crc_ = Crc32Update(crc_, data, size);
  if (kind_ == HashKind::Blake2sp) blake2sp_update(&blake_, static_cast<const uint8_t*>(data), size);
}

bool EntryChecksum::Matches(const ArchiveEntry& entry) {
  switch (kind_) {
    case HashKind::None:
      return true;
    case HashKind::Crc32:
      return crc_ == entry.crc32;
    case HashKind::Blake2sp: {
      uint8_t digest[BLAKE2S_OUTBYTES];
      blake2sp_final(&blake_, digest, sizeof digest);
      return std::memcmp(digest, entry.blake2.data(), sizeof digest) == 0;
    }
  }
  return false;
}

}  // namespace orvelle::engine

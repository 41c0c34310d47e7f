#include "checksum.h"

#include <algorithm>

namespace orvelle::engine {

EntryChecksum::EntryChecksum(HashKind kind) : kind_(kind) {
  if (kind_ == HashKind::Blake2sp) blake_.emplace();
}

void EntryChecksum::Update(const void* data, size_t size) {
  if (kind_ == HashKind::Crc32) crc_ = crypto::Crc32(data, size, crc_);
  if (kind_ == HashKind::Blake2sp) blake_->Update(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
}

bool EntryChecksum::Matches(const ArchiveEntry& entry) {
  switch (kind_) {
    case HashKind::None:
      return true;
    case HashKind::Crc32:
      return crc_ == entry.crc32;
    case HashKind::Blake2sp: {
      const crypto::Blake2spDigest digest = blake_->Final();
      return std::equal(digest.begin(), digest.end(), entry.blake2.begin(), entry.blake2.end());
    }
  }
  return false;
}

}  // namespace orvelle::engine

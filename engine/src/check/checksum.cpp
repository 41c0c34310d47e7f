#include "check/checksum.h"

#include <algorithm>

#include "crypto/rar_crypto.h"

namespace orvelle::engine {

EntryChecksum::EntryChecksum(HashKind kind) : kind_(kind) {
  if (kind_ == HashKind::Blake2sp) blake_.emplace();
}

void EntryChecksum::Update(const void* data, size_t size) {
  if (kind_ == HashKind::Crc32) crc_ = crypto::Crc32(data, size, crc_);
  if (kind_ == HashKind::Blake2sp) blake_->Update(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
}

bool EntryChecksum::Matches(const ArchiveEntry& entry, const std::array<uint8_t, 32>* mac_key) {
  switch (kind_) {
    case HashKind::None:
      return true;
    case HashKind::Crc32:
      return (mac_key != nullptr ? crypto::Rar5ConvertCrc32(*mac_key, crc_) : crc_) == entry.crc32;
    case HashKind::Blake2sp: {
      crypto::Blake2spDigest digest = blake_->Final();
      if (mac_key != nullptr) digest = crypto::Rar5ConvertBlake2(*mac_key, digest);
      return std::equal(digest.begin(), digest.end(), entry.blake2.begin(), entry.blake2.end());
    }
  }
  return false;
}

}  // namespace orvelle::engine

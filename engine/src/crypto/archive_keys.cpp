#include "crypto/archive_keys.h"

#include <algorithm>
#include <string_view>

#include "unrar_api.h"

namespace orvelle::engine {

Result<crypto::Rar3Key> ArchiveKeys::Rar3(const std::array<uint8_t, 8>& salt) {
  Result<std::string_view> password = callbacks_->RequirePassword();
  if (!password.ok()) return password.status();
  return cache_.Rar3(*password, salt);
}

Result<crypto::Rar5Keys> ArchiveKeys::Rar5(const std::array<uint8_t, 16>& salt, unsigned kdf_log2,
                                           const std::array<uint8_t, 12>* check_value) {
  if (kdf_log2 > crypto::kRar5MaxKdfLog2) return Status(ERAR_UNKNOWN_FORMAT);
  Result<std::string_view> password = callbacks_->RequirePassword();
  if (!password.ok()) return password.status();
  std::optional<crypto::Rar5Keys> derived = cache_.Rar5(*password, salt, kdf_log2);
  if (!derived) return Status(ERAR_UNKNOWN);  // libcrypto could not run
  // A damaged check value says nothing about the password; the checksums will tell.
  const bool already_verified = check_value != nullptr && verified_.valid && verified_.check_value == *check_value &&
                                verified_.check_material == derived->check_material;
  if (check_value != nullptr && !already_verified && crypto::Rar5CheckValueIntact(*check_value)) {
    if (!crypto::Rar5PasswordMatches(*derived, *check_value)) return Status(ERAR_BAD_PASSWORD);
    verified_.valid = true;
    verified_.check_value = *check_value;
    verified_.check_material = derived->check_material;
  }
  return *derived;
}

Status ArchiveKeys::ForEntry(const ArchiveEntry& entry, EntryDataKey* key) {
  const EntryEncryption& encryption = entry.encryption;
  switch (encryption.scheme) {
    case EntryEncryption::Scheme::Rar3: {
      if (!encryption.has_salt) return ERAR_UNKNOWN_FORMAT;
      Result<crypto::Rar3Key> rar3 = Rar3(encryption.rar3_salt);
      if (!rar3.ok()) return rar3.status();
      std::copy(rar3->key.begin(), rar3->key.end(), key->aes_key.begin());
      key->aes_key_size = rar3->key.size();
      key->iv = rar3->iv;
      key->mac_checksums = false;
      return kOk;
    }
    case EntryEncryption::Scheme::Rar5: {
      const std::array<uint8_t, 12>* check = encryption.rar5_has_check_value ? &encryption.rar5_check_value : nullptr;
      Result<crypto::Rar5Keys> rar5 = Rar5(encryption.rar5_salt, encryption.rar5_kdf_log2, check);
      if (!rar5.ok()) return rar5.status();
      key->aes_key = rar5->key;
      key->aes_key_size = rar5->key.size();
      key->iv = encryption.rar5_iv;
      key->mac_checksums = encryption.rar5_mac_checksums;
      key->hash_key = rar5->hash_key;
      return kOk;
    }
    case EntryEncryption::Scheme::Rar15:
    case EntryEncryption::Scheme::Rar20: {
      Result<std::string_view> required = callbacks_->RequirePassword();
      if (!required.ok()) return required.status();
      const std::string_view password = *required;
      key->legacy = true;
      key->legacy_version = entry.unpack_version;
      key->legacy_password_size = std::min(password.size(), key->legacy_password.size() - 1);
      std::copy_n(password.data(), key->legacy_password_size, key->legacy_password.begin());
      key->mac_checksums = false;
      return kOk;
    }
    default:
      return ERAR_UNKNOWN_FORMAT;
  }
}

}  // namespace orvelle::engine

// The keys of one open archive: the password from the client (set, or asked for once per handle) turned
// into AES keys, each password and salt derived once however many headers and files repeat the salt.
#ifndef ORVELLE_ENGINE_ARCHIVE_KEYS_H
#define ORVELLE_ENGINE_ARCHIVE_KEYS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/result.h"
#include "crypto/rar_crypto.h"
#include "format/archive_entry.h"
#include "session/client_callbacks.h"

namespace orvelle::engine {

// What decrypts one entry's data and checks its MAC-converted checksums. Wiped on destruction.
struct EntryDataKey {
  std::array<uint8_t, 32> aes_key{};
  size_t aes_key_size = 0;  // 16 for RAR 3.x-4.x, 32 for RAR5
  std::array<uint8_t, 16> iv{};
  bool mac_checksums = false;
  std::array<uint8_t, 32> hash_key{};
  // The ciphers before RAR 2.9 are keyed by the password's bytes alone, from the entry's version on.
  bool legacy = false;
  uint32_t legacy_version = 0;
  std::array<uint8_t, 128> legacy_password{};
  size_t legacy_password_size = 0;
  EntryDataKey() = default;
  EntryDataKey(const EntryDataKey&) = delete;
  EntryDataKey& operator=(const EntryDataKey&) = delete;
  ~EntryDataKey() { crypto::SecureWipe(this, sizeof(*this)); }
};

class ArchiveKeys {
 public:
  // callbacks outlives this and holds the password.
  explicit ArchiveKeys(ClientCallbacks* callbacks) : callbacks_(callbacks) {}
  ArchiveKeys(const ArchiveKeys&) = delete;
  ArchiveKeys& operator=(const ArchiveKeys&) = delete;

  // RAR 3.x-4.x key and IV for a salt; ERAR_MISSING_PASSWORD without a password.
  Result<crypto::Rar3Key> Rar3(const std::array<uint8_t, 8>& salt);
  // RAR5 keys for a salt: ERAR_MISSING_PASSWORD without a password, ERAR_BAD_PASSWORD when an intact
  // check value says the password is another, ERAR_UNKNOWN_FORMAT for a derivation count beyond what the
  // archiver writes. check_value may be null.
  Result<crypto::Rar5Keys> Rar5(const std::array<uint8_t, 16>& salt, unsigned kdf_log2,
                                const std::array<uint8_t, 12>* check_value);

  // Fills *key, the key of an encrypted entry's data, in place (it is never copied): ERAR_MISSING_PASSWORD,
  // ERAR_BAD_PASSWORD, or ERAR_UNKNOWN_FORMAT for ciphers this engine does not have (unknown RAR5
  // versions) and RAR 3.x-4.x data without a salt.
  Status ForEntry(const ArchiveEntry& entry, EntryDataKey* key);

  // How many key derivations this handle has run.
  size_t derivations() const { return cache_.derivations(); }

 private:
  ClientCallbacks* callbacks_;
  crypto::KeyCache cache_;
  // The last check value that matched and the keys' check material it matched: every encrypted RAR5
  // header repeats the archive's check value, and a hash per header is measurable in a long listing.
  struct VerifiedCheck {
    bool valid = false;
    std::array<uint8_t, 12> check_value{};
    std::array<uint8_t, 32> check_material{};
    ~VerifiedCheck() { crypto::SecureWipe(this, sizeof(*this)); }
  } verified_;
};

}  // namespace orvelle::engine

#endif

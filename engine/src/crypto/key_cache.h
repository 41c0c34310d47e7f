// Derived keys kept for reuse: a RAR 3.x-4.x archive with encrypted headers has a salt per header and
// often the same salt for all file data, and every RAR5 header and file may repeat the archive's salt.
// Each (password, salt, count) is derived once.
#ifndef ORVELLE_ENGINE_CRYPTO_KEY_CACHE_H
#define ORVELLE_ENGINE_CRYPTO_KEY_CACHE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <optional>
#include <string_view>

#include "crypto/secret.h"

namespace orvelle::crypto {

struct Rar3Key;
struct Rar5Keys;

// Remembers the keys of the most recent salts for one password at a time; a different password
// empties it. Bounded (least recently used salts go first) and wiped on destruction. Not
// thread-safe: one cache per open archive.
class KeyCache {
 public:
  static constexpr size_t kDefaultCapacity = 16;

  explicit KeyCache(size_t capacity = kDefaultCapacity);
  ~KeyCache();
  KeyCache(const KeyCache&) = delete;
  KeyCache& operator=(const KeyCache&) = delete;

  Rar3Key Rar3(std::string_view password_utf8, const std::array<uint8_t, 8>& salt);
  // nullopt as DeriveRar5Keys gives it (count too high, libcrypto failure); failures are not kept.
  std::optional<Rar5Keys> Rar5(std::string_view password_utf8, const std::array<uint8_t, 16>& salt,
                               unsigned log2_count);

  // Forgets every key and the password.
  void Clear();

  // How many derivations this cache has run (for tests and statistics).
  size_t derivations() const { return derivations_; }

 private:
  struct Entry;
  void UsePassword(std::string_view password_utf8);
  Entry* Find(int version, const uint8_t* salt, size_t salt_size, unsigned log2_count);
  Entry& Insert(Entry&& entry);

  size_t capacity_;
  SecretString password_;
  std::vector<Entry> entries_;  // most recently used first
  size_t derivations_ = 0;
};

}  // namespace orvelle::crypto

#endif

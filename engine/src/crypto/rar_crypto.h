// RAR key derivation, password check values and MAC-converted checksums; includes the rest of the
// engine's crypto module (AES-CBC, CRC-32 and BLAKE2sp, the key cache, secret owners, password text).
//
// Passwords are UTF-8 everywhere here (see password_text.h for getting there from 8-bit or wide
// text). All functions are thread-safe; they keep no state.
#ifndef ORVELLE_ENGINE_CRYPTO_RAR_CRYPTO_H
#define ORVELLE_ENGINE_CRYPTO_RAR_CRYPTO_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "crypto/aes_cbc.h"
#include "check/hashes.h"
#include "crypto/key_cache.h"
#include "crypto/password_text.h"
#include "crypto/secret.h"

namespace orvelle::crypto {

// ---- RAR 3.x-4.x (AES-128) ----

inline constexpr size_t kRar3SaltSize = 8;
using Rar3Salt = std::array<uint8_t, kRar3SaltSize>;

// Key and IV for one salt. Wiped on destruction.
struct Rar3Key {
  std::array<uint8_t, 16> key{};
  std::array<uint8_t, 16> iv{};
  ~Rar3Key() { SecureWipe(this, sizeof(*this)); }
};

// The RAR 3.x-4.x key: 0x40000 SHA-1 rounds over the UTF-16LE password, the salt and a round
// counter, reproducing the archiver's SHA-1 for passwords of 29 characters and more (see
// rar3_kdf.cpp). Costs tens of milliseconds, growing with the password's length: use KeyCache where
// the same salt comes back. All zeros only if libcrypto cannot allocate its hash state.
Rar3Key DeriveRar3Key(std::string_view password_utf8, const Rar3Salt& salt);
// The same from password bytes already in UTF-16LE.
Rar3Key DeriveRar3KeyUtf16(std::span<const uint8_t> password_utf16le, const Rar3Salt& salt);

// ---- RAR5 (AES-256) ----

inline constexpr size_t kRar5SaltSize = 16;
inline constexpr size_t kRar5CheckValueSize = 12;
// The archiver never writes a count above 2^24; a larger one in a header is corrupt or hostile and
// would otherwise stall the program for hours.
inline constexpr unsigned kRar5MaxKdfLog2 = 24;
using Rar5Salt = std::array<uint8_t, kRar5SaltSize>;
using Rar5CheckValue = std::array<uint8_t, kRar5CheckValueSize>;

// Everything one password and salt give. Wiped on destruction.
struct Rar5Keys {
  std::array<uint8_t, 32> key{};             // AES-256 key for headers and data
  std::array<uint8_t, 32> hash_key{};        // HMAC key of the MAC-converted checksums
  std::array<uint8_t, 32> check_material{};  // source of the password check value
  ~Rar5Keys() { SecureWipe(this, sizeof(*this)); }
};

// PBKDF2-HMAC-SHA256 with 2^log2_count iterations, the chain continued for the hash key and the
// check material. nullopt when log2_count exceeds kRar5MaxKdfLog2 or libcrypto fails.
std::optional<Rar5Keys> DeriveRar5Keys(std::string_view password_utf8, const Rar5Salt& salt,
                                       unsigned log2_count);

// The 12-byte check value the archiver stores for these keys.
Rar5CheckValue MakeRar5CheckValue(const Rar5Keys& keys);

// Whether a stored check value is intact: its last 4 bytes are the start of SHA-256 over its first
// 8. A damaged check value says nothing about the password.
bool Rar5CheckValueIntact(std::span<const uint8_t, kRar5CheckValueSize> stored);

// Whether the password behind keys is the one the stored check value was made with. Compares in
// constant time.
bool Rar5PasswordMatches(const Rar5Keys& keys, std::span<const uint8_t, kRar5CheckValueSize> stored);

// With the MAC flag an encrypted file stores its checksums converted with the hash key, so they do
// not reveal the contents. These give the stored form of a computed checksum.
uint32_t Rar5ConvertCrc32(const std::array<uint8_t, 32>& hash_key, uint32_t crc);
Blake2spDigest Rar5ConvertBlake2(const std::array<uint8_t, 32>& hash_key, const Blake2spDigest& digest);

}  // namespace orvelle::crypto

#endif

// The RAR5 key derivation, password check value and MAC-converted checksums.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <memory>

#include "crypto/rar_crypto.h"

namespace orvelle::crypto {
namespace {

constexpr size_t kSha256Size = 32;
// After the key's iterations the chain runs this many more for the hash key, then as many again
// for the check material.
constexpr uint32_t kExtraIterations = 16;

struct MacFree {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextFree {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

// HMAC-SHA256 keyed once with the password, run many times.
class PasswordHmac {
 public:
  explicit PasswordHmac(std::string_view password) {
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) return;
    ctx_.reset(EVP_MAC_CTX_new(mac.get()));
    if (!ctx_) return;
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0), OSSL_PARAM_END};
    // An empty password is a zero-length key; libcrypto wants a valid pointer for it all the same.
    static const unsigned char kNoKey = 0;
    const auto* key = password.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(password.data());
    if (EVP_MAC_init(ctx_.get(), key, password.size(), params) != 1) ctx_.reset();
  }

  bool ok() const { return ctx_ != nullptr; }

  // out = HMAC(password, first || second). A null key in EVP_MAC_init restarts with the same key.
  bool Run(const uint8_t* first, size_t first_size, const uint8_t* second, size_t second_size,
           uint8_t* out) {
    size_t written = 0;
    return EVP_MAC_init(ctx_.get(), nullptr, 0, nullptr) == 1 &&
           EVP_MAC_update(ctx_.get(), first, first_size) == 1 &&
           (second_size == 0 || EVP_MAC_update(ctx_.get(), second, second_size) == 1) &&
           EVP_MAC_final(ctx_.get(), out, &written, kSha256Size) == 1 && written == kSha256Size;
  }

 private:
  std::unique_ptr<EVP_MAC_CTX, MacContextFree> ctx_;
};

std::array<uint8_t, kSha256Size> HmacSha256(const std::array<uint8_t, 32>& key, const uint8_t* data,
                                            size_t size) {
  std::array<uint8_t, kSha256Size> out{};
  unsigned int written = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, size, out.data(), &written);
  return out;
}

}  // namespace

std::optional<Rar5Keys> DeriveRar5Keys(std::string_view password_utf8, const Rar5Salt& salt,
                                       unsigned log2_count) {
  if (log2_count > kRar5MaxKdfLog2) return std::nullopt;
  PasswordHmac hmac(password_utf8);
  if (!hmac.ok()) return std::nullopt;

  // PBKDF2's first block: U1 = HMAC(salt || 1), Un = HMAC(Un-1), result = U1 ^ U2 ^ ...
  static const uint8_t kBlockIndex[4] = {0, 0, 0, 1};
  uint8_t u[kSha256Size];
  uint8_t sum[kSha256Size];
  if (!hmac.Run(salt.data(), salt.size(), kBlockIndex, sizeof(kBlockIndex), u)) return std::nullopt;
  std::copy(std::begin(u), std::end(u), sum);

  Rar5Keys keys;
  std::array<uint8_t, 32>* const outputs[] = {&keys.key, &keys.hash_key, &keys.check_material};
  const uint32_t iterations[] = {(uint32_t{1} << log2_count) - 1, kExtraIterations, kExtraIterations};
  bool failed = false;
  for (size_t stage = 0; stage < 3 && !failed; ++stage) {
    for (uint32_t i = 0; i < iterations[stage]; ++i) {
      if (!hmac.Run(u, sizeof(u), nullptr, 0, u)) {
        failed = true;
        break;
      }
      for (size_t b = 0; b < kSha256Size; ++b) sum[b] ^= u[b];
    }
    std::copy(std::begin(sum), std::end(sum), outputs[stage]->begin());
  }
  SecureWipe(u, sizeof(u));
  SecureWipe(sum, sizeof(sum));
  if (failed) return std::nullopt;
  return keys;
}

Rar5CheckValue MakeRar5CheckValue(const Rar5Keys& keys) {
  Rar5CheckValue value{};
  for (size_t i = 0; i < keys.check_material.size(); ++i) value[i % 8] ^= keys.check_material[i];
  uint8_t digest[EVP_MAX_MD_SIZE];
  EVP_Digest(value.data(), 8, digest, nullptr, EVP_sha256(), nullptr);
  std::copy(digest, digest + 4, value.begin() + 8);
  return value;
}

bool Rar5CheckValueIntact(std::span<const uint8_t, kRar5CheckValueSize> stored) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  if (EVP_Digest(stored.data(), 8, digest, nullptr, EVP_sha256(), nullptr) != 1) return false;
  return CRYPTO_memcmp(digest, stored.data() + 8, 4) == 0;
}

bool Rar5PasswordMatches(const Rar5Keys& keys, std::span<const uint8_t, kRar5CheckValueSize> stored) {
  Rar5CheckValue expected = MakeRar5CheckValue(keys);
  const bool match = CRYPTO_memcmp(expected.data(), stored.data(), expected.size()) == 0;
  SecureWipe(expected.data(), expected.size());
  return match;
}

uint32_t Rar5ConvertCrc32(const std::array<uint8_t, 32>& hash_key, uint32_t crc) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                            static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
  const auto mac = HmacSha256(hash_key, bytes, sizeof(bytes));
  uint32_t folded = 0;
  for (size_t i = 0; i < mac.size(); ++i) folded ^= uint32_t{mac[i]} << (8 * (i % 4));
  return folded;
}

Blake2spDigest Rar5ConvertBlake2(const std::array<uint8_t, 32>& hash_key, const Blake2spDigest& digest) {
  return HmacSha256(hash_key, digest.data(), digest.size());
}

}  // namespace orvelle::crypto

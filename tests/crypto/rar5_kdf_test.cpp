#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "crypto/rar_crypto.h"
#include "test_bytes.h"

namespace orvelle::crypto {
namespace {

using testing::ToHex;

constexpr Rar5Salt kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::array<uint8_t, 32> LibcryptoPbkdf2(std::string_view password, uint32_t iterations) {
  std::array<uint8_t, 32> out{};
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), kSalt.data(), kSalt.size(),
                    static_cast<int>(iterations), EVP_sha256(), out.size(), out.data());
  return out;
}

// Continuing the chain is PBKDF2 with more iterations, so libcrypto's own PBKDF2 checks all three
// outputs, for counts down to a single iteration.
TEST(Rar5Kdf, KeysArePbkdf2AtCountAndSixteenAndThirtyTwoMore) {
  for (unsigned log2 : {0u, 1u, 4u, 11u}) {
    for (std::string_view password : {"password", "", "p\xC3\xA4ss"}) {
      SCOPED_TRACE(std::to_string(log2) + " " + std::string(password));
      const auto keys = DeriveRar5Keys(password, kSalt, log2);
      ASSERT_TRUE(keys.has_value());
      const uint32_t count = 1u << log2;
      EXPECT_EQ(ToHex(keys->key), ToHex(LibcryptoPbkdf2(password, count)));
      EXPECT_EQ(ToHex(keys->hash_key), ToHex(LibcryptoPbkdf2(password, count + 16)));
      EXPECT_EQ(ToHex(keys->check_material), ToHex(LibcryptoPbkdf2(password, count + 32)));
    }
  }
}

// A hostile header could ask for 2^255 iterations; that must fail at once, not run for ever.
TEST(Rar5Kdf, RefusesCountsAboveTheArchiversLimit) {
  EXPECT_FALSE(DeriveRar5Keys("password", kSalt, kRar5MaxKdfLog2 + 1).has_value());
  EXPECT_FALSE(DeriveRar5Keys("password", kSalt, 255).has_value());
}

TEST(Rar5Kdf, CheckValueSeparatesPasswordsAndDetectsDamage) {
  const auto right = DeriveRar5Keys("password", kSalt, 4);
  const auto wrong = DeriveRar5Keys("passwore", kSalt, 4);
  ASSERT_TRUE(right && wrong);
  Rar5CheckValue stored = MakeRar5CheckValue(*right);
  EXPECT_TRUE(Rar5CheckValueIntact(stored));
  EXPECT_TRUE(Rar5PasswordMatches(*right, stored));
  EXPECT_FALSE(Rar5PasswordMatches(*wrong, stored));

  for (size_t byte : {0u, 7u, 8u, 11u}) {
    Rar5CheckValue damaged = stored;
    damaged[byte] ^= 0x10;
    EXPECT_FALSE(Rar5CheckValueIntact(damaged)) << "byte " << byte;
    EXPECT_FALSE(Rar5PasswordMatches(*right, damaged)) << "byte " << byte;
  }
}

TEST(Rar5Kdf, ConvertedChecksumsDependOnKeyAndValue) {
  const auto a = DeriveRar5Keys("password", kSalt, 2);
  const auto b = DeriveRar5Keys("other", kSalt, 2);
  ASSERT_TRUE(a && b);
  EXPECT_NE(Rar5ConvertCrc32(a->hash_key, 0x12345678), Rar5ConvertCrc32(b->hash_key, 0x12345678));
  EXPECT_NE(Rar5ConvertCrc32(a->hash_key, 0x12345678), Rar5ConvertCrc32(a->hash_key, 0x12345679));
  const Blake2spDigest digest = Blake2sp({});
  EXPECT_NE(Rar5ConvertBlake2(a->hash_key, digest), Rar5ConvertBlake2(b->hash_key, digest));
  EXPECT_NE(Rar5ConvertBlake2(a->hash_key, digest), digest);
}

}  // namespace
}  // namespace orvelle::crypto

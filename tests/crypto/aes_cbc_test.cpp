/*
 * Checks the AES-CBC encryptor and decryptor against two known answers, one with a 128-bit key and
 * one with a 256-bit key, then round-trips data across uneven splits, then checks that bad keys,
 * IVs and sizes are refused. Process is used in two forms: an in-place single span, and separate
 * input and output spans. The chaining state carries over from one Process call to the next, so
 * splitting the data into several calls must give the same result as one call.
 */
#include "crypto/aes_cbc.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_bytes.h"

namespace orvelle::crypto {
namespace {

using testing::FromHex;
using testing::ToHex;

// NIST SP 800-38A, CBC examples (first two blocks).
struct Vector {
  const char* name;
  const char* key;
  const char* ciphertext;
};
// Both vectors share this IV and this two-block (32-byte) plaintext, so only the key and the
// expected ciphertext differ between entries.
const char* const kIv = "000102030405060708090a0b0c0d0e0f";
const char* const kPlaintext = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51";
const Vector kVectors[] = {
    {"AES-128", "2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
    {"AES-256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
};

TEST(AesCbc, KnownAnswersWholeAndInPieces) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    const auto key = FromHex(v.key);
    const auto iv = FromHex(kIv);
    const auto plain = FromHex(kPlaintext);

    AesCbcEncryptor encryptor(key, iv);
    ASSERT_TRUE(encryptor.ok());
    // The output is sized exactly to the input because no padding is added; the test further down
    // shows that an output smaller than the input is refused.
    std::vector<uint8_t> cipher(plain.size());
    ASSERT_TRUE(encryptor.Process(plain, cipher));
    EXPECT_EQ(ToHex(cipher), v.ciphertext);

    // One block per call, in place: the chaining value must carry from call to call, and with
    // padding off nothing may be held back.
    AesCbcDecryptor decryptor(key, iv);
    ASSERT_TRUE(decryptor.ok());
    std::vector<uint8_t> buffer = cipher;
    // Two iterations of 16 bytes each. The second block decrypts correctly only if the first call
    // left the last ciphertext block behind as the chaining value.
    for (size_t at = 0; at < buffer.size(); at += kAesBlockSize) {
      ASSERT_TRUE(decryptor.Process(std::span<uint8_t>(buffer).subspan(at, kAesBlockSize)));
    }
    EXPECT_EQ(ToHex(buffer), kPlaintext);
  }
}

TEST(AesCbc, RoundTripAcrossUnevenSplits) {
  const auto key = FromHex(kVectors[1].key);
  const auto iv = FromHex(kIv);
  // 37 blocks (592 bytes). The byte values i*7+3 wrap modulo 256, so the blocks are not all alike.
  std::vector<uint8_t> plain(16 * 37);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);

  std::vector<uint8_t> cipher(plain.size());
  ASSERT_TRUE(AesCbcEncryptor(key, iv).Process(plain, cipher));

  AesCbcDecryptor decryptor(key, iv);
  std::vector<uint8_t> back(plain.size());
  size_t at = 0;
  // The splits add up to 1+5+0+16+15 = 37 blocks. The empty call must succeed and must leave the
  // chaining state untouched.
  for (size_t blocks : {1u, 5u, 0u, 16u, 15u}) {
    const size_t n = blocks * kAesBlockSize;
    ASSERT_TRUE(decryptor.Process(std::span<const uint8_t>(cipher).subspan(at, n),
                                  std::span<uint8_t>(back).subspan(at, n)));
    at += n;
  }
  ASSERT_EQ(at, plain.size());
  EXPECT_EQ(back, plain);
}

TEST(AesCbc, RejectsBadKeysAndSizes) {
  const std::vector<uint8_t> iv(16), key16(16), key24(24), short_iv(8);
  EXPECT_FALSE(AesCbcDecryptor(key24, iv).ok());  // AES-192 is no RAR cipher
  EXPECT_FALSE(AesCbcDecryptor(std::span<const uint8_t>(), iv).ok());
  EXPECT_FALSE(AesCbcDecryptor(key16, short_iv).ok());
  // out_before is a snapshot of out, so the check further down can show that refused calls wrote
  // nothing.
  std::vector<uint8_t> out(32), out_before = out;
  // A decryptor whose construction failed also refuses every Process call.
  EXPECT_FALSE(AesCbcDecryptor(key24, iv).Process(std::vector<uint8_t>(16), out));

  AesCbcDecryptor decryptor(key16, iv);
  EXPECT_FALSE(decryptor.Process(std::vector<uint8_t>(15), out));      // not whole blocks
  EXPECT_FALSE(decryptor.Process(std::vector<uint8_t>(48), out));      // output too small
  EXPECT_EQ(out, out_before);

  // The two refused calls above do not stop the moved-to decryptor from processing whole blocks
  // afterwards.
  AesCbcDecryptor moved = std::move(decryptor);
  EXPECT_TRUE(moved.ok());
  EXPECT_TRUE(moved.Process(std::vector<uint8_t>(32), out));
}

}  // namespace
}  // namespace orvelle::crypto

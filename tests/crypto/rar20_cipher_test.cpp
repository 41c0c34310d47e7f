// The pre-2.9 ciphers. Real data is checked where the corpus has it: the decoder tests decrypt the
// RAR 2.0 entries of an encrypted corpus archive and match their CRCs. Here: the properties a caller
// relies on.
#include "crypto/rar20_cipher.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "test_bytes.h"

namespace orvelle::crypto {
namespace {

using testing::AsBytes;

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

TEST(Rar20Cipher, DecryptsWhatItEncrypts) {
  const std::vector<uint8_t> plain = Counting(16 * 9);
  std::vector<uint8_t> data = plain;
  Rar20Cipher("password").EncryptBlocks(data.data(), data.size());
  EXPECT_NE(data, plain);
  Rar20Decryptor("password").DecryptBlocks(data.data(), data.size());
  EXPECT_EQ(data, plain);
}

// Each block's key depends on the ciphertext before it, so equal plaintext blocks encrypt
// differently, and decrypting in pieces must carry that state across calls.
TEST(Rar20Cipher, KeyRunsOnAcrossBlocksAndCalls) {
  std::vector<uint8_t> data(64, 0x41);
  Rar20Cipher("secret").EncryptBlocks(data.data(), data.size());
  EXPECT_NE(std::vector<uint8_t>(data.begin(), data.begin() + 16), std::vector<uint8_t>(data.begin() + 16, data.begin() + 32));

  std::vector<uint8_t> whole = data;
  Rar20Decryptor("secret").DecryptBlocks(whole.data(), whole.size());
  std::vector<uint8_t> pieces = data;
  Rar20Decryptor decryptor("secret");
  decryptor.DecryptBlocks(pieces.data(), 16);
  decryptor.DecryptBlocks(pieces.data() + 16, 48);
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(whole, std::vector<uint8_t>(64, 0x41));
}

TEST(Rar20Cipher, LeavesAPartialBlockAlone) {
  std::vector<uint8_t> data = Counting(20);
  Rar20Decryptor("password").DecryptBlocks(data.data(), data.size());
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 16, data.end()), std::vector<uint8_t>({16, 17, 18, 19}));
}

TEST(Rar20Cipher, PasswordsDiffer) {
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"password", "passwore", false},
      {"password", "Password", false},
      {"a", "a", true},
      // Only the first 127 bytes count.
      {std::string(127, 'x') + "y", std::string(127, 'x') + "z", true},
      {std::string(126, 'x') + "y", std::string(126, 'x') + "z", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    std::vector<uint8_t> x = Counting(32);
    std::vector<uint8_t> y = Counting(32);
    Rar20Decryptor(c.a).DecryptBlocks(x.data(), x.size());
    Rar20Decryptor(c.b).DecryptBlocks(y.data(), y.size());
    EXPECT_EQ(x == y, c.same);
  }
}

// The 1.5 cipher XORs a key stream that does not depend on the data: running it twice from fresh
// state gives the input back, in pieces as well as whole.
TEST(Rar15Decryptor, KeyStreamIsItsOwnInverseAndRunsAcrossCalls) {
  const std::vector<uint8_t> plain = Counting(100);
  std::vector<uint8_t> data = plain;
  Rar15Decryptor(AsBytes("password")).Decrypt(data.data(), data.size());
  EXPECT_NE(data, plain);
  Rar15Decryptor again(AsBytes("password"));
  again.Decrypt(data.data(), 33);
  again.Decrypt(data.data() + 33, data.size() - 33);
  EXPECT_EQ(data, plain);
}

TEST(Rar13Decryptor, DependsOnThePassword) {
  std::vector<uint8_t> a(16, 0);
  std::vector<uint8_t> b(16, 0);
  Rar13Decryptor(AsBytes("password")).Decrypt(a.data(), a.size());
  Rar13Decryptor(AsBytes("passworc")).Decrypt(b.data(), b.size());
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orvelle::crypto

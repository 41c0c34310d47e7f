#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/rar3_kdf_detail.h"
#include "crypto/rar_crypto.h"
#include "test_bytes.h"

namespace orvelle::crypto {
namespace {

using testing::ToHex;

// A whole SHA-1 written the way the archiver's is built: updates copy into a 64-byte buffer, but
// whole blocks of the caller's data are transformed where they lie and keep the message schedule
// the transform leaves in them. Independent of the library code, which takes its digests from
// libcrypto and only replays the damage; the two must agree on every key.
class InPlaceSha1 {
 public:
  void Update(uint8_t* data, size_t size) {
    size_t buffered = static_cast<size_t>(count_ % 64);
    count_ += size;
    size_t i = 0;
    if (buffered + size >= 64) {
      i = 64 - buffered;
      std::memcpy(buffer_ + buffered, data, i);
      Transform(buffer_);
      for (; i + 64 <= size; i += 64) Transform(data + i);
      buffered = 0;
    }
    std::memcpy(buffer_ + buffered, data + i, size - i);
  }

  std::array<uint8_t, 20> Final() const {
    InPlaceSha1 copy = *this;
    const uint64_t bits = count_ * 8;
    uint8_t pad[72] = {0x80};
    const size_t pad_size = 1 + (119 - count_ % 64) % 64;
    for (int k = 0; k < 8; ++k) pad[pad_size + k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
    copy.Update(pad, pad_size + 8);
    std::array<uint8_t, 20> out{};
    for (int w = 0; w < 5; ++w) {
      for (int k = 0; k < 4; ++k) out[4 * w + k] = static_cast<uint8_t>(copy.h_[w] >> (24 - 8 * k));
    }
    return out;
  }

 private:
  static uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

  // The textbook compression with a 16-word rolling schedule kept in the block itself, stored back
  // least significant byte first.
  void Transform(uint8_t* block) {
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) {
      w[t] = uint32_t{block[4 * t]} << 24 | uint32_t{block[4 * t + 1]} << 16 |
             uint32_t{block[4 * t + 2]} << 8 | block[4 * t + 3];
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int t = 0; t < 80; ++t) {
      if (t >= 16) w[t & 15] = Rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
      const uint32_t f = t < 20 ? ((b & c) | (~b & d)) + 0x5A827999
                       : t < 40 ? (b ^ c ^ d) + 0x6ED9EBA1
                       : t < 60 ? ((b & c) | (b & d) | (c & d)) + 0x8F1BBCDC
                                : (b ^ c ^ d) + 0xCA62C1D6;
      const uint32_t next = Rotl(a, 5) + f + e + w[t & 15];
      e = d, d = c, c = Rotl(b, 30), b = a, a = next;
    }
    h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d, h_[4] += e;
    for (int t = 0; t < 16; ++t) {
      for (int k = 0; k < 4; ++k) block[4 * t + k] = static_cast<uint8_t>(w[t] >> (8 * k));
    }
  }

  uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint64_t count_ = 0;
  uint8_t buffer_[64] = {};
};

// The derivation as the format describes it, over InPlaceSha1 (or, with in_place false, over
// copies of the input so nothing is ever altered: plain SHA-1).
Rar3Key ModelRar3Key(const SecretBytes& utf16, const Rar3Salt& salt, bool in_place) {
  std::vector<uint8_t> input(utf16.data(), utf16.data() + utf16.size());
  input.insert(input.end(), salt.begin(), salt.end());
  std::vector<uint8_t> scratch(input.size());
  InPlaceSha1 sha;
  Rar3Key result;
  for (uint32_t round = 0; round < 0x40000; ++round) {
    if (!in_place) scratch = input;
    sha.Update(in_place ? input.data() : scratch.data(), input.size());
    uint8_t counter[3] = {static_cast<uint8_t>(round), static_cast<uint8_t>(round >> 8),
                          static_cast<uint8_t>(round >> 16)};
    sha.Update(counter, 3);
    if (round % 0x4000 == 0) result.iv[round / 0x4000] = sha.Final()[19];
  }
  const auto digest = sha.Final();
  for (size_t i = 0; i < 16; ++i) result.key[i] = digest[(i / 4) * 4 + 3 - i % 4];
  return result;
}

constexpr Rar3Salt kSalt = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// Which blocks of an update are transformed in place depends on how much the hash had buffered
// before it; only those are altered.
TEST(Rar3Kdf, ScheduleWriteBackTouchesOnlyInPlaceBlocks) {
  struct Case {
    size_t size;
    uint64_t offset;
    size_t altered;
  };
  const Case cases[] = {
      {64, 0, 0},    // the one block is completed in the hash's own buffer
      {64, 1, 0},
      {127, 0, 0},   // 64 copied, 63 left over
      {128, 0, 1},
      {88, 39, 0},   // 40-character password + salt: 25 bytes to complete, 63 left
      {88, 40, 1},   // 24 to complete, then one whole block in place
      {88, 104, 1},  // only the offset modulo 64 counts
      {200, 0, 2},
      {10, 60, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.size);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> before = data;
    EXPECT_EQ(detail::ScheduleWriteBack(data.data(), data.size(), c.offset), c.altered)
        << c.size << " at " << c.offset;
    // Altered: the whole blocks starting where the hash's own buffer was completed; nothing else.
    const size_t first = c.altered ? 64 - c.offset % 64 : data.size();
    const size_t end = first + 64 * c.altered;
    for (size_t at = 0; at < data.size(); ++at) {
      if (at < first || at >= end) {
        EXPECT_EQ(data[at], before[at]) << "byte " << at;
      }
    }
    for (size_t at = first; at < end; at += 64) {
      EXPECT_FALSE(std::equal(data.begin() + at, data.begin() + at + 64, before.begin() + at)) << "block at " << at;
    }
  }
}

// Long passwords: the library (libcrypto digests plus replayed damage) must equal the in-place
// model, and must differ from plain SHA-1 exactly when some round transforms in place. Nothing in
// the corpus has a long password, so this agreement is the check on that path.
TEST(Rar3Kdf, LongPasswordsFollowTheInPlaceHash) {
  struct Case {
    std::string password;
    bool differs_from_plain_sha1;
  };
  const Case cases[] = {
      {std::string(28, 'x'), false},  // 64 bytes with the salt: never a whole block in place
      {std::string(29, 'x'), true},   // 66 bytes: in place in the rounds that start 62 into a block
      {"0123456789abcdefghijklmnopqrstuvwxyzABCD", true},  // 40 characters, 88 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password.size());
    const SecretBytes utf16 = PasswordUtf16Le(c.password);
    const Rar3Key derived = DeriveRar3Key(c.password, kSalt);
    const Rar3Key model = ModelRar3Key(utf16, kSalt, true);
    EXPECT_EQ(ToHex(derived.key), ToHex(model.key));
    EXPECT_EQ(ToHex(derived.iv), ToHex(model.iv));
    const Rar3Key plain = ModelRar3Key(utf16, kSalt, false);
    EXPECT_EQ(derived.key != plain.key, c.differs_from_plain_sha1);
  }
}

TEST(Rar3Kdf, PasswordAndSaltBothMatter) {
  const Rar3Key base = DeriveRar3Key("password", kSalt);
  Rar3Salt other_salt = kSalt;
  other_salt[7] ^= 1;
  EXPECT_NE(base.key, DeriveRar3Key("password", other_salt).key);
  EXPECT_NE(base.key, DeriveRar3Key("Password", kSalt).key);
  EXPECT_NE(base.iv, DeriveRar3Key("Password", kSalt).iv);
  // Text reaches the hash as UTF-16LE: a non-ASCII password gives the key of its UTF-16LE bytes.
  const uint8_t utf16[] = {'p', 0, 0xE4, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x11, 0xDD};  // "pä€🔑"
  EXPECT_EQ(DeriveRar3Key("p\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\x91", kSalt).key, DeriveRar3KeyUtf16(utf16, kSalt).key);
  // An empty password is for the caller to refuse; the derivation itself must not trip on it.
  EXPECT_NE(base.key, DeriveRar3Key("", kSalt).key);
}

}  // namespace
}  // namespace orvelle::crypto

/*
 * Tests KeyCache, using derivations() as a count of how many times a key was actually derived.
 * Entries are told apart by password, salt and count. A bounded cache keeps the most recently used
 * entries, failed derivations are not stored, and Clear forgets what was kept.
 */
#include "crypto/key_cache.h"

#include <gtest/gtest.h>

#include "crypto/rar_crypto.h"

namespace orvelle::crypto {
namespace {

// Builds salts that differ only in their first byte.
Rar5Salt Rar5SaltNumber(uint8_t n) {
  Rar5Salt salt{};
  salt[0] = n;
  return salt;
}

TEST(KeyCache, DerivesOncePerPasswordSaltAndCount) {
  KeyCache cache;
  const Rar3Salt salt3 = {1, 2, 3, 4, 5, 6, 7, 8};
  const Rar3Key first = cache.Rar3("password", salt3);
  EXPECT_EQ(cache.derivations(), 1u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cache.Rar3("password", salt3).key, first.key);
  EXPECT_EQ(cache.derivations(), 1u);
  EXPECT_EQ(first.key, DeriveRar3Key("password", salt3).key);

  // RAR5 entries are told apart by salt and by count; same bytes as a RAR3 salt are no match.
  const auto a = cache.Rar5("password", Rar5SaltNumber(1), 3);
  const auto b = cache.Rar5("password", Rar5SaltNumber(1), 4);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->key, b->key);
  // Three derivations: one for RAR3 and two for RAR5, because count 3 and count 4 are separate
  // entries.
  EXPECT_EQ(cache.derivations(), 3u);
  EXPECT_EQ(cache.Rar5("password", Rar5SaltNumber(1), 3)->key, a->key);
  EXPECT_EQ(cache.derivations(), 3u);

  // Another password must never be served the old keys.
  const auto other = cache.Rar5("other", Rar5SaltNumber(1), 3);
  ASSERT_TRUE(other);
  EXPECT_NE(other->key, a->key);
  EXPECT_EQ(cache.derivations(), 4u);
  // The count rising to 5 shows that the "password" entry was not kept once "other" had been used.
  cache.Rar5("password", Rar5SaltNumber(1), 3);
  EXPECT_EQ(cache.derivations(), 5u);
}

TEST(KeyCache, KeepsTheMostRecentlyUsedWithinItsBound) {
  // The cache is bounded to three entries.
  KeyCache cache(3);
  for (uint8_t n = 1; n <= 3; ++n) cache.Rar5("pw", Rar5SaltNumber(n), 1);
  cache.Rar5("pw", Rar5SaltNumber(1), 1);  // 1 becomes the most recent
  cache.Rar5("pw", Rar5SaltNumber(4), 1);  // evicts 2
  EXPECT_EQ(cache.derivations(), 4u);
  cache.Rar5("pw", Rar5SaltNumber(1), 1);
  cache.Rar5("pw", Rar5SaltNumber(3), 1);
  cache.Rar5("pw", Rar5SaltNumber(4), 1);
  // Entries 1, 3 and 4 are all still held, so none of these calls derives.
  EXPECT_EQ(cache.derivations(), 4u);
  cache.Rar5("pw", Rar5SaltNumber(2), 1);
  EXPECT_EQ(cache.derivations(), 5u);
}

TEST(KeyCache, FailuresAreNotKept) {
  KeyCache cache;
  // Each failing call counts as a derivation and is retried rather than cached. Two failures plus
  // one success at count 2 make three derivations, and the call after Clear makes four.
  EXPECT_FALSE(cache.Rar5("pw", Rar5SaltNumber(1), 40).has_value());
  EXPECT_FALSE(cache.Rar5("pw", Rar5SaltNumber(1), 40).has_value());
  EXPECT_TRUE(cache.Rar5("pw", Rar5SaltNumber(1), 2).has_value());
  cache.Clear();
  cache.Rar5("pw", Rar5SaltNumber(1), 2);
  EXPECT_EQ(cache.derivations(), 4u);
}

}  // namespace
}  // namespace orvelle::crypto

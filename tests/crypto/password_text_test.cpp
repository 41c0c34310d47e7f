/*
 * Checks how password text is turned into bytes. PasswordUtf16Le converts UTF-8 to UTF-16LE, and
 * each byte that is not part of valid UTF-8 becomes its own Latin-1 character. PasswordUtf8
 * converts wide text to UTF-8, replacing code points it cannot encode with U+FFFD, and converts
 * stray 8-bit bytes as Latin-1. The last test checks that moving a SecretString or a SecretBytes
 * leaves the source empty.
 */
#include "crypto/password_text.h"

#include <gtest/gtest.h>

#include "test_bytes.h"

namespace orvelle::crypto {
namespace {

using testing::ToHex;

TEST(PasswordText, Utf8ToUtf16Le) {
  struct Case {
    std::string_view utf8;
    const char* utf16le_hex;
  };
  const Case cases[] = {
      {"", ""},
      {"password", "700061007300730077006f0072006400"},
      {"\xC3\xA9\xE2\x82\xAC", "e900ac20"},           // é €
      {"\xF0\x9F\x94\x91", "3dd811dd"},               // U+1F511 as a surrogate pair
      {"a\xE9z", "6100e9007a00"},                      // stray Latin-1 byte kept as its character
      {"\xC0\xAF", "c000af00"},                        // overlong "/" is no "/"
      {"\xED\xA0\x80", "ed00a0008000"},                // encoded surrogate
      {"\xE2\x82", "e2008200"},                        // sequence cut short
  };
  for (const Case& c : cases) {
    const SecretBytes utf16 = PasswordUtf16Le(c.utf8);
    // On failure, the message shows the input as hex so the offending bytes can be seen.
    EXPECT_EQ(ToHex({utf16.data(), utf16.size()}), c.utf16le_hex) << ToHex(testing::AsBytes(c.utf8));
  }
}

TEST(PasswordText, WideAndEightBitToUtf8) {
  struct WideCase {
    std::wstring_view wide;
    std::string_view utf8;
  };
  const WideCase wide_cases[] = {
      {L"password", "password"},
      {L"\u00e9\u20ac\U0001F511", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91"},
      {std::wstring_view(L"\xD800x", 2), "\xEF\xBF\xBDx"},  // lone surrogate -> U+FFFD
      {std::wstring_view(L"\x110000", 1), "\xEF\xBF\xBD"},
  };
  for (const WideCase& c : wide_cases) EXPECT_EQ(PasswordUtf8(c.wide).view(), c.utf8);

  // Valid UTF-8 passes through unchanged.
  EXPECT_EQ(PasswordUtf8(std::string_view("\xC3\xA9t\xC3\xA9")).view(), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(PasswordUtf8(std::string_view("caf\xE9")).view(), "caf\xC3\xA9");  // Latin-1 é
}

TEST(SecretOwners, MoveLeavesTheSourceEmpty) {
  SecretString text("hunter2");
  SecretString moved = std::move(text);
  EXPECT_TRUE(text.empty());  // NOLINT(bugprone-use-after-move): the wipe is what is tested
  EXPECT_EQ(moved.view(), "hunter2");

  // Append grows the buffer from 2 bytes to 4, so the move must carry the appended part along with
  // the rest.
  SecretBytes bytes(reinterpret_cast<const uint8_t*>("ab"), 2);
  bytes.Append(reinterpret_cast<const uint8_t*>("cd"), 2);
  SecretBytes moved_bytes = std::move(bytes);
  EXPECT_TRUE(bytes.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved_bytes.data()), moved_bytes.size()), "abcd");
}

}  // namespace
}  // namespace orvelle::crypto

#include "crypto/password_text.h"

#include <cstdint>

#include "utf8_append.h"

namespace orvelle::crypto {
namespace {

using engine::AppendUtf8;

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Decodes one character at text[pos], advancing pos. A byte that does not start a well-formed
// sequence (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short) is taken as
// the Latin-1 character of its value and consumes only itself.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  size_t length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  }
  bool valid = length != 0 && pos + length <= text.size();
  for (size_t i = 1; valid && i < length; ++i) {
    const uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) valid = false;
    c = (c << 6) | (next & 0x3F);
  }
  if (!valid || c < minimum || !IsScalar(c)) {
    ++pos;
    return lead;
  }
  pos += length;
  return c;
}

// Builds the result in a buffer reserved for the worst case, so it is never reallocated and no
// unwiped copy of the password is left in freed memory.
template <typename Source, typename Decode>
SecretString ToUtf8(Source text, Decode decode) {
  std::string out;
  out.reserve(text.size() * 4);
  for (size_t pos = 0; pos < text.size();) AppendUtf8(out, decode(text, pos));
  SecretString result(out);
  SecureWipe(out.data(), out.capacity());
  return result;
}

}  // namespace

SecretBytes PasswordUtf16Le(std::string_view utf8) {
  SecretBytes out(utf8.size() * 4);  // at most 4 bytes of UTF-16 per byte of input
  size_t used = 0;
  const auto put = [&](char32_t unit) {
    out.data()[used++] = static_cast<uint8_t>(unit & 0xFF);
    out.data()[used++] = static_cast<uint8_t>(unit >> 8);
  };
  for (size_t pos = 0; pos < utf8.size();) {
    const char32_t c = DecodeUtf8(utf8, pos);
    if (c < 0x10000) {
      put(c);
    } else {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  SecretBytes result(out.data(), used);
  return result;
}

SecretString PasswordUtf8(std::wstring_view wide) {
  return ToUtf8(wide, [](std::wstring_view text, size_t& pos) {
    const auto c = static_cast<char32_t>(text[pos++]);
    return IsScalar(c) ? c : kReplacement;
  });
}

SecretString PasswordUtf8(std::string_view eight_bit) {
  return ToUtf8(eight_bit, [](std::string_view text, size_t& pos) { return DecodeUtf8(text, pos); });
}

}  // namespace orvelle::crypto

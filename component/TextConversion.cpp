/*
 * Converts between UTF-8 byte strings and wide strings one code point at a time. WideFromNarrow
 * decodes each valid sequence through DecodeOne and turns each byte that does not start one into
 * kEscapeBase plus that byte. NarrowFromWide reverses this: escape values become single raw bytes,
 * and everything else is encoded as UTF-8.
 */
#include "TextConversion.h"

#include <cstdint>

namespace orvelle::component {

namespace {

constexpr char32_t kEscapeBase = 0xDC00;  // raw byte b (0x80..0xFF) travels as EscapeBase + b

// Length of the valid UTF-8 sequence at Text[Pos], with its code point, or 0 when it is not valid.
size_t DecodeOne(const std::string& text, size_t pos, char32_t& code_point) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  size_t length;
  char32_t min;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, code_point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, code_point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, code_point = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short at the end of the text counts as invalid, so each of its bytes is escaped
  // separately.
  if (pos + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    // Example: C3 A9 starts with 3 from the lead byte, then (3 << 6) | 0x29 = 0xE9.
    code_point = (code_point << 6) | (byte(pos + i) & 0x3F);
  }
  // Rejects overlong forms; for example, C0 80 decodes to 0, which is below the minimum of 0x80.
  // Because surrogates are rejected, no valid input ever decodes into the escape range.
  if (code_point < min || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::wstring WideFromNarrow(const std::string& text) {
  std::wstring result;
  result.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t code_point = 0;
    const size_t length = DecodeOne(text, pos, code_point);
    if (length == 0) {
      result.push_back(static_cast<wchar_t>(kEscapeBase + static_cast<unsigned char>(text[pos])));
      // Stepping one byte lets a valid sequence right after a bad byte still decode normally.
      ++pos;
    } else {
      result.push_back(static_cast<wchar_t>(code_point));
      pos += length;
    }
  }
  return result;
}

std::string NarrowFromWide(const std::wstring& text) {
  std::string result;
  result.reserve(text.size());
  for (const wchar_t w : text) {
    const auto c = static_cast<uint32_t>(w);
    // Checked first because these values are surrogates, which the 3-byte branch excludes. The
    // byte 0xFF arrives as 0xDCFF and leaves as 0xFF.
    if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
      result.push_back(static_cast<char>(c - kEscapeBase));
    } else if (c < 0x80) {
      result.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      result.push_back(static_cast<char>(0xC0 | (c >> 6)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000 && !(c >= 0xD800 && c <= 0xDFFF)) {
      result.push_back(static_cast<char>(0xE0 | (c >> 12)));
      result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c >= 0x10000 && c <= 0x10FFFF) {
      result.push_back(static_cast<char>(0xF0 | (c >> 18)));
      result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      result += "\xEF\xBF\xBD";  // a lone surrogate or an out-of-range value: U+FFFD
    }
  }
  return result;
}

}  // namespace orvelle::component

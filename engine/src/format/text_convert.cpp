/*
 * Converts between UTF-8, wide strings and the name encodings stored in RAR headers. NextUtf8 is
 * the one strict decoder. IsValidUtf8 uses it to decide whether an 8-bit name is kept as UTF-8 or
 * read as Latin-1, and Utf8ToWide uses it to replace each bad byte. DecodeRar4UnicodeName expands
 * the compressed UTF-16 form against the 8-bit name stored before it, then joins surrogate pairs
 * and emits UTF-8 through AppendUtf8.
 */
#include "format/text_convert.h"

#include "utf8_append.h"

#include <cstdint>

namespace orvelle::engine {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[*pos]; false (and one byte consumed) when it is not valid.
bool NextUtf8(const std::string& text, size_t* pos, char32_t* out) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(*pos);
  // Lead bytes 110xxxxx, 1110xxxx and 11110xxx take 1, 2 or 3 continuation bytes; a stray
  // continuation byte or 0xF8-0xFF is invalid.
  int extra = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    *out = lead;
    ++*pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    c = lead & 0x07;
  } else {
    ++*pos;
    return false;
  }
  // The last continuation byte, at *pos + extra, must lie inside the text.
  if (*pos + extra >= text.size()) {
    ++*pos;
    return false;
  }
  for (int i = 1; i <= extra; ++i) {
    const uint8_t b = byte(*pos + i);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the next call starts again at the byte that broke the
      // sequence.
      ++*pos;
      return false;
    }
    c = (c << 6) | (b & 0x3F);
  }
  static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  // Overlong forms, values above U+10FFFF and surrogates are refused; C0 80 decodes to 0, which is
  // below the 0x80 minimum for two bytes.
  if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++*pos;
    return false;
  }
  *pos += extra + 1;
  *out = c;
  return true;
}

bool IsValidUtf8(const std::string& text) {
  size_t pos = 0;
  char32_t c;
  while (pos < text.size()) {
    if (!NextUtf8(text, &pos, &c)) return false;
  }
  return true;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c;
    // Each rejected byte gives its own U+FFFD, so a truncated E2 82 at the end becomes two.
    out.push_back(static_cast<wchar_t>(NextUtf8(utf8, &pos, &c) ? c : kReplacement));
  }
  return out;
}

std::string WideToUtf8(const std::wstring& wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) AppendUtf8(out, static_cast<char32_t>(w));
  return out;
}

std::string EightBitNameToUtf8(const std::string& stored) {
  if (IsValidUtf8(stored)) return stored;
  std::string out;
  // Each byte becomes the code point of the same value: 0xE9 becomes U+00E9, written as C3 A9.
  for (char ch : stored) AppendUtf8(out, static_cast<uint8_t>(ch));
  return out;
}

std::string DecodeRar4UnicodeName(const std::string& field) {
  const size_t zero = field.find('\0');
  if (zero == std::string::npos) return EightBitNameToUtf8(field);

  const std::string narrow = field.substr(0, zero);
  const auto* enc = reinterpret_cast<const uint8_t*>(field.data()) + zero + 1;
  const size_t enc_size = field.size() - zero - 1;
  // The encoded form never yields more units than the 8-bit name has bytes; that bound also stops a
  // hostile field from growing the output.
  const size_t max_units = narrow.size();
  std::u32string units;
  size_t ep = 0;
  // With nothing after the zero there is no high byte, so the 8-bit name alone is used.
  if (enc_size == 0) return EightBitNameToUtf8(narrow);
  // The first encoded byte is the high byte that op 1 and corrected runs put above their low byte.
  const uint32_t high = enc[ep++];
  uint32_t flags = 0;
  int flag_bits = 0;
  while (ep < enc_size && units.size() < max_units) {
    // Each flags byte holds four 2-bit ops, taken from the top bits down; a flags byte with
    // nothing after it ends the decoding.
    if (flag_bits == 0) {
      flags = enc[ep++];
      flag_bits = 8;
      if (ep >= enc_size) break;
    }
    flag_bits -= 2;
    // Op 0 is one byte as a unit below 0x100, op 1 one byte under the high byte, op 2 a
    // little-endian 16-bit unit, and op 3 a run copied from the 8-bit name.
    switch ((flags >> flag_bits) & 3) {
      case 0:
        units.push_back(enc[ep++]);
        break;
      case 1:
        units.push_back(enc[ep++] | (high << 8));
        break;
      case 2:
        if (ep + 1 >= enc_size) {
          ep = enc_size;
          break;
        }
        units.push_back(enc[ep] | (uint32_t(enc[ep + 1]) << 8));
        ep += 2;
        break;
      case 3: {
        const uint8_t length = enc[ep++];
        // With bit 0x80 the run takes (length & 0x7F) + 2 name bytes plus a correction byte, under
        // the high byte. Length 0x81, correction 0x10 and name byte 0x41 give 0x51 | high << 8 and
        // two more units. The units.size() < max_units test keeps narrow[units.size()] inside the
        // name.
        if (length & 0x80) {
          if (ep >= enc_size) break;
          const uint8_t correction = enc[ep++];
          for (int i = 0; i < (length & 0x7F) + 2 && units.size() < max_units; ++i) {
            const uint8_t b = static_cast<uint8_t>(narrow[units.size()]);
            units.push_back(((b + correction) & 0xFF) | (high << 8));
          }
        } else {
          for (int i = 0; i < length + 2 && units.size() < max_units; ++i) {
            units.push_back(static_cast<uint8_t>(narrow[units.size()]));
          }
        }
        break;
      }
    }
  }
  // The units are UTF-16: join surrogate pairs.
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lone surrogate goes to
      // AppendUtf8 unchanged.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, u);
  }
  return out;
}

}  // namespace orvelle::engine

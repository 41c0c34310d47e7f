#include "TextConversion.h"

#include <cstdint>

namespace {

constexpr char32_t EscapeBase = 0xDC00;  // raw byte b (0x80..0xFF) travels as EscapeBase + b

// Length of the valid UTF-8 sequence at Text[Pos], with its code point, or 0 when it is not valid.
size_t DecodeOne(const std::string& Text, size_t Pos, char32_t& CodePoint) {
  const auto Byte = [&](size_t I) { return static_cast<unsigned char>(Text[I]); };
  const unsigned char Lead = Byte(Pos);
  size_t Length;
  char32_t Min;
  if (Lead < 0x80) {
    CodePoint = Lead;
    return 1;
  } else if ((Lead & 0xE0) == 0xC0) {
    Length = 2, Min = 0x80, CodePoint = Lead & 0x1F;
  } else if ((Lead & 0xF0) == 0xE0) {
    Length = 3, Min = 0x800, CodePoint = Lead & 0x0F;
  } else if ((Lead & 0xF8) == 0xF0) {
    Length = 4, Min = 0x10000, CodePoint = Lead & 0x07;
  } else {
    return 0;
  }
  if (Pos + Length > Text.size()) return 0;
  for (size_t I = 1; I < Length; ++I) {
    if ((Byte(Pos + I) & 0xC0) != 0x80) return 0;
    CodePoint = (CodePoint << 6) | (Byte(Pos + I) & 0x3F);
  }
  if (CodePoint < Min || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF)) return 0;
  return Length;
}

}  // namespace

std::wstring WideFromNarrow(const std::string& Text) {
  std::wstring Result;
  Result.reserve(Text.size());
  for (size_t Pos = 0; Pos < Text.size();) {
    char32_t CodePoint = 0;
    const size_t Length = DecodeOne(Text, Pos, CodePoint);
    if (Length == 0) {
      Result.push_back(static_cast<wchar_t>(EscapeBase + static_cast<unsigned char>(Text[Pos])));
      ++Pos;
    } else {
      Result.push_back(static_cast<wchar_t>(CodePoint));
      Pos += Length;
    }
  }
  return Result;
}

std::string NarrowFromWide(const std::wstring& Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (const wchar_t W : Text) {
    const auto C = static_cast<uint32_t>(W);
    if (C >= EscapeBase + 0x80 && C <= EscapeBase + 0xFF) {
      Result.push_back(static_cast<char>(C - EscapeBase));
    } else if (C < 0x80) {
      Result.push_back(static_cast<char>(C));
    } else if (C < 0x800) {
      Result.push_back(static_cast<char>(0xC0 | (C >> 6)));
      Result.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else if (C < 0x10000 && !(C >= 0xD800 && C <= 0xDFFF)) {
      Result.push_back(static_cast<char>(0xE0 | (C >> 12)));
      Result.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Result.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else if (C >= 0x10000 && C <= 0x10FFFF) {
      Result.push_back(static_cast<char>(0xF0 | (C >> 18)));
      Result.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
      Result.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Result.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else {
      Result += "\xEF\xBF\xBD";  // a lone surrogate or an out-of-range value: U+FFFD
    }
  }
  return Result;
}

#include "ArchiveTexts.h"

#include <cstddef>

std::string HostOSText(uint32_t HostOS) {
  switch (HostOS) {
    case 0:
      return "DOS";
    case 1:
      return "IBM OS/2";
    case 2:
      return "Windows";
    case 3:
      return "Unix";
    default:
      return "unknown";
  }
}

std::optional<int64_t> DictionarySizeFromCode(uint32_t HeaderFlags) {
  const uint32_t Code = (HeaderFlags >> 5) & 7;
  if (Code == 7) return std::nullopt;
  return int64_t{65536} << Code;
}

std::optional<int64_t> HeaderDictionarySize(uint32_t HeaderFlags, uint32_t DictSizeKiB) {
  if (DictSizeKiB != 0) return static_cast<int64_t>(DictSizeKiB) * 1024;
  return DictionarySizeFromCode(HeaderFlags);
}

// Upper-case hexadecimal without leading zeros, as "%X" prints it; made by hand because a formatted
// print per listed file was a visible share of listing large archives.
std::string CrcText(uint32_t Crc) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  char Text[8];
  size_t Start = sizeof Text;
  do {
    Text[--Start] = Digits[Crc & 0xF];
    Crc >>= 4;
  } while (Crc != 0);
  return std::string(Text + Start, sizeof Text - Start);
}

int64_t MakeInt64(uint32_t High, uint32_t Low) {
  return static_cast<int64_t>((static_cast<uint64_t>(High) << 32) | Low);
}

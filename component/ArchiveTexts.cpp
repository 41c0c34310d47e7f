#include "ArchiveTexts.h"

#include <cstddef>

namespace orvelle::component {

std::string HostOSText(uint32_t host_os) {
  switch (host_os) {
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

std::optional<int64_t> DictionarySizeFromCode(uint32_t header_flags) {
  const uint32_t code = (header_flags >> 5) & 7;
  if (code == 7) return std::nullopt;
  return int64_t{65536} << code;
}

std::optional<int64_t> HeaderDictionarySize(uint32_t header_flags, uint32_t dict_size_ki_b) {
  if (dict_size_ki_b != 0) return static_cast<int64_t>(dict_size_ki_b) * 1024;
  return DictionarySizeFromCode(header_flags);
}

// Upper-case hexadecimal without leading zeros, as "%X" prints it; made by hand because a formatted
// print per listed file was a visible share of listing large archives.
std::string CrcText(uint32_t crc) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char text[8];
  size_t start = sizeof text;
  do {
    text[--start] = kDigits[crc & 0xF];
    crc >>= 4;
  } while (crc != 0);
  return std::string(text + start, sizeof text - start);
}

int64_t MakeInt64(uint32_t high, uint32_t low) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

}  // namespace orvelle::component

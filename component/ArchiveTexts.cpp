#include "ArchiveTexts.h"

#include <cstdio>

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

std::string CrcText(uint32_t Crc) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%X", static_cast<unsigned>(Crc));
  return Text;
}

int64_t MakeInt64(uint32_t High, uint32_t Low) {
  return static_cast<int64_t>((static_cast<uint64_t>(High) << 32) | Low);
}

// The fixed translations of header values into what the archive information and the file list show.
#ifndef ORVELLE_ARCHIVE_TEXTS_H
#define ORVELLE_ARCHIVE_TEXTS_H

#include <cstdint>
#include <optional>
#include <string>

namespace orvelle::component {

// "DOS", "IBM OS/2", "Windows", "Unix", or "unknown" for any other host code.
std::string HostOSText(uint32_t host_os);

// Bits 5-7 of a header's flags: 0-6 give 64 KiB shifted left by the code; 7 marks a directory (nullopt).
std::optional<int64_t> DictionarySizeFromCode(uint32_t header_flags);

// The dictionary size of a file header. The code in the flags cannot say more than 4 MiB, so a non-zero
// DictSize field (KiB) of newer engines wins; nullopt for a directory without DictSize.
std::optional<int64_t> HeaderDictionarySize(uint32_t header_flags, uint32_t dict_size_ki_b);

// A CRC as upper-case hexadecimal without leading zeros ("0" for zero).
std::string CrcText(uint32_t crc);

// High word times 2^32 plus low word, both unsigned, as a signed 64-bit size.
int64_t MakeInt64(uint32_t high, uint32_t low);

}  // namespace orvelle::component

#endif

// The fixed translations of header values into what the archive information and the file list show.
#ifndef ORVELLE_ARCHIVE_TEXTS_H
#define ORVELLE_ARCHIVE_TEXTS_H

#include <cstdint>
#include <optional>
#include <string>

// "DOS", "IBM OS/2", "Windows", "Unix", or "unknown" for any other host code.
std::string HostOSText(uint32_t HostOS);

// Bits 5-7 of a header's flags: 0-6 give 64 KiB shifted left by the code; 7 marks a directory (nullopt).
std::optional<int64_t> DictionarySizeFromCode(uint32_t HeaderFlags);

// The dictionary size of a file header. The code in the flags cannot say more than 4 MiB, so a non-zero
// DictSize field (KiB) of newer engines wins; nullopt for a directory without DictSize.
std::optional<int64_t> HeaderDictionarySize(uint32_t HeaderFlags, uint32_t DictSizeKiB);

// A CRC as upper-case hexadecimal without leading zeros ("0" for zero).
std::string CrcText(uint32_t Crc);

// High word times 2^32 plus low word, both unsigned, as a signed 64-bit size.
int64_t MakeInt64(uint32_t High, uint32_t Low);

#endif

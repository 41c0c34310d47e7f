// Checksums of bytes a test holds, computed by zlib and OpenSSL rather than by the engine's own code,
// so that a test compares ours with an independent answer.
#ifndef ORVELLE_TESTS_SUPPORT_CHECKSUMS_H
#define ORVELLE_TESTS_SUPPORT_CHECKSUMS_H

#include <cstdint>
#include <span>
#include <string>

namespace orvelle::test_support {

// CRC-32 (the one RAR and zip use); pass the result of the bytes before to continue it.
uint32_t Crc32Of(std::span<const uint8_t> bytes, uint32_t previous = 0);

// SHA-256 in lower-case hex.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace orvelle::test_support

#endif

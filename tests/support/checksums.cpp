/*
 * Computes CRC-32 through zlib and SHA-256 through OpenSSL over bytes a test holds; neither
 * function keeps any state between calls.
 */
#include "checksums.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>

namespace orvelle::test_support {

uint32_t Crc32Of(std::span<const uint8_t> bytes, uint32_t previous) {
  uLong crc = previous;
  // zlib takes at most 4 GiB less one byte per call.
  for (size_t done = 0; done < bytes.size();) {
    // Pieces of at most 2^30 bytes always fit uInt, so a 3 GiB span takes three calls; an empty
    // span returns previous unchanged.
    const size_t piece = std::min<size_t>(bytes.size() - done, 1u << 30);
    crc = ::crc32(crc, bytes.data() + done, static_cast<uInt>(piece));
    done += piece;
  }
  return static_cast<uint32_t>(crc);
}

std::string Sha256Hex(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first, so SHA-256's 32 bytes become 64 characters.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace orvelle::test_support

// libunarr as a reference decoder of RAR 2.0 streams: the stream is wrapped into a one-file archive
// and decoded by the library. Test-only.
#ifndef ORVELLE_TESTS_DECODE_UNARR_REFERENCE_H
#define ORVELLE_TESTS_DECODE_UNARR_REFERENCE_H

#include <cstdint>
#include <optional>
#include <vector>

namespace orvelle::engine::decode_test {

// A single-volume archive of one file packed with the RAR 2.0 codec (version 20, method 0x33).
std::vector<uint8_t> WrapRar20Stream(const std::vector<uint8_t>& packed, uint32_t unpacked_size, uint32_t crc);

// What libunarr decodes from the archive's only file, or nullopt when it fails (which includes a CRC
// that does not match).
std::optional<std::vector<uint8_t>> UnarrDecode(const std::vector<uint8_t>& archive);

}  // namespace orvelle::engine::decode_test

#endif

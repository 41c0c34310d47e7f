// Internals of the RAR 3.x-4.x key derivation, open to tests.
#ifndef ORVELLE_ENGINE_CRYPTO_RAR3_KDF_DETAIL_H
#define ORVELLE_ENGINE_CRYPTO_RAR3_KDF_DETAIL_H

#include <cstddef>
#include <cstdint>

namespace orvelle::crypto::detail {

// Alters data (size bytes, hashed next after stream_offset bytes of the same SHA-1 stream) the way
// the archiver's SHA-1 leaves its input buffer. Returns how many 64-byte blocks it altered.
size_t ScheduleWriteBack(uint8_t* data, size_t size, uint64_t stream_offset);

}  // namespace orvelle::crypto::detail

#endif

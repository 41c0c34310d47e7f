// A readable, seekable run of bytes: a file or a byte range of one, a block of memory, an entry's
// packed data joined across volumes, or its decrypted form.
#ifndef ORVELLE_ENGINE_COMMON_BYTE_SOURCE_H
#define ORVELLE_ENGINE_COMMON_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>

#include "result.h"

namespace orvelle::engine {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to n bytes at offset: the count read (0 at or past the end), or ERAR_EREAD when the
  // underlying file fails. A short count means the end was reached.
  virtual Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) = 0;
};

}  // namespace orvelle::engine

#endif

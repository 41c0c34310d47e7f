// The sliding window of the RAR 1.5 and 2.0 decoders: a power-of-two ring that the decoder writes
// literals and matches into and from which finished bytes are handed out. It counts every byte of the
// stream, so a match reaching before the stream's first byte is caught even in a small window.
#ifndef ORVELLE_ENGINE_DECODE_RAR20_LZ_WINDOW_H
#define ORVELLE_ENGINE_DECODE_RAR20_LZ_WINDOW_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "result.h"

namespace orvelle::engine {

class LzWindow {
 public:
  // A window of the smallest power of two >= min(max_bytes, what a stream of stream_bytes needs).
  static size_t SizeFor(size_t max_bytes, const std::optional<uint64_t>& stream_bytes) {
    size_t want = max_bytes;
    if (stream_bytes && *stream_bytes < want) want = static_cast<size_t>(*stream_bytes);
    size_t size = 4096;
    while (size < want) size <<= 1;
    return size;
  }

  // Allocates size bytes (a power of two) once; ERAR_NO_MEMORY when it cannot be had.
  // Left uninitialised: a match only reads bytes written before it (Reaches), and a short entry of a
  // stream of unknown size should not pay for touching a whole 1 MiB window.
  Status Allocate(size_t size) {
    if (size_ == size) return kOk;
    try {
      data_ = std::make_unique_for_overwrite<uint8_t[]>(size);
    } catch (const std::bad_alloc&) {
      data_.reset();
      size_ = 0;
      return ERAR_NO_MEMORY;
    }
    size_ = size;
    mask_ = size - 1;
    return kOk;
  }

  void Restart() { position_ = 0; }
  size_t size() const { return size_; }
  // Bytes written since the stream began.
  uint64_t position() const { return position_; }

  void PutByte(uint8_t byte) { data_[position_++ & mask_] = byte; }

  // Whether a match distance points into bytes the window still holds.
  bool Reaches(uint64_t distance) const { return distance != 0 && distance <= position_ && distance <= size_; }

  // Copies length bytes from distance back (Reaches(distance) must hold). Overlapping matches repeat
  // their pattern byte by byte, as LZ77 requires.
  void CopyMatch(uint64_t distance, size_t length) {
    size_t dst = position_ & mask_;
    size_t src = (position_ - distance) & mask_;
    position_ += length;
    uint8_t* data = data_.get();
    if (distance >= length && src + length <= size_ && dst + length <= size_) {
      std::memmove(data + dst, data + src, length);
      return;
    }
    if (src + length <= size_ && dst + length <= size_) {
      for (size_t i = 0; i < length; ++i) data[dst + i] = data[src + i];
      return;
    }
    for (size_t i = 0; i < length; ++i) {
      data[dst] = data[src];
      dst = (dst + 1) & mask_;
      src = (src + 1) & mask_;
    }
  }

  // Copies the n bytes that start at stream position from (still in the window) to out.
  void CopyOut(uint64_t from, size_t n, unsigned char* out) const {
    const size_t start = from & mask_;
    const size_t first = std::min(n, size_ - start);
    std::memcpy(out, data_.get() + start, first);
    std::memcpy(out + first, data_.get(), n - first);
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t mask_ = 0;
  uint64_t position_ = 0;
};

}  // namespace orvelle::engine

#endif

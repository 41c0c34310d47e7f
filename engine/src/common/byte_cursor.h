// Bounds-checked reading of little-endian integers and RAR5 variable-length integers from a header.
#ifndef ORVELLE_ENGINE_BYTE_CURSOR_H
#define ORVELLE_ENGINE_BYTE_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvelle::engine {

// Reads from a fixed byte range. Every read past the end fails and leaves the cursor failed, so a parser
// can read a whole record and check ok() once: a lying size never reads outside the header.
class ByteCursor {
 public:
  ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  const uint8_t* current() const { return data_ + pos_; }

  uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
  uint64_t U64() { return Take(8); }

  // RAR5 vint: 7 bits per byte, low group first, at most 10 bytes.
  uint64_t Vint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (!Need(1)) return 0;
      const uint8_t byte = data_[pos_++];
      if (shift < 64) value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    ok_ = false;
    return 0;
  }

  bool Skip(uint64_t n) {
    if (!Need(n)) return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }

  std::string Bytes(uint64_t n) {
    if (!Need(n)) return {};
    std::string out(reinterpret_cast<const char*>(data_ + pos_), static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return out;
  }

 private:
  bool Need(uint64_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      return false;
    }
    return true;
  }
  uint64_t Take(int n) {
    if (!Need(static_cast<uint64_t>(n))) return 0;
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) value |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += static_cast<size_t>(n);
    return value;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

inline void PutLE(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void PutVint(std::string* out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out->push_back(static_cast<char>(byte));
  } while (value != 0);
}

}  // namespace orvelle::engine

#endif

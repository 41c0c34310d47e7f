// Header bytes from the fuzzer's input, read through the seam the engine reads volumes through.
#ifndef ORVELLE_ENGINE_FUZZ_MEMORY_HEADER_READER_H
#define ORVELLE_ENGINE_FUZZ_MEMORY_HEADER_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/result.h"
#include "unrar_api.h"
#include "volume/volume_file.h"

namespace orvelle::engine {

class MemoryHeaderReader : public HeaderByteReader {
 public:
  MemoryHeaderReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  Status Read(int64_t offset, void* buffer, size_t n) override {
    if (offset < 0 || static_cast<uint64_t>(offset) > size_ || n > size_ - static_cast<size_t>(offset)) {
      return ERAR_BAD_DATA;
    }
    if (n != 0) std::memcpy(buffer, data_ + offset, n);
    return kOk;
  }
  int64_t FileSize() const override { return static_cast<int64_t>(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Walks every block from `offset` on with `read_block` as the walker would: each next block lies beyond
// the one before, or the walk would never end.
template <typename ReadBlock>
void WalkBlocks(HeaderByteReader& reader, int64_t offset, ReadBlock read_block) {
  for (int i = 0; i < 100000; ++i) {
    Result<Block> block = read_block(reader, offset);
    if (!block.ok()) return;
    if (block->next_offset <= offset) __builtin_trap();
    offset = block->next_offset;
  }
}

}  // namespace orvelle::engine

#endif

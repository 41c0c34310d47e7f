// The RAR5 block parsers on memory: the main header (or encryption header) at the start, then every
// block after it, and the same blocks without a main header in front.
#include <cstddef>
#include <cstdint>

#include "format/rar5_format.h"
#include "memory_header_reader.h"

using namespace orvelle::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryHeaderReader reader(data, size);
  const int64_t start = size >= kRar5SignatureSize ? static_cast<int64_t>(kRar5SignatureSize) : 0;
  if (Result<MainHeader> main = ReadRar5MainHeader(reader, start); main.ok()) {
    if (main->next_offset < start) __builtin_trap();
    WalkBlocks(reader, main->next_offset, ReadRar5Block);
  }
  WalkBlocks(reader, 0, ReadRar5Block);
  return 0;
}

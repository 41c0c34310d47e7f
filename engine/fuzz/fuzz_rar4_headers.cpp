// The RAR 1.5-4.x block parsers on memory: the main header at the start, then every block after it,
// and the same blocks without a main header in front.
#include <cstddef>
#include <cstdint>

#include "format/rar4_format.h"
#include "memory_header_reader.h"

using namespace orvelle::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryHeaderReader reader(data, size);
  const int64_t start = size >= kRar4SignatureSize ? static_cast<int64_t>(kRar4SignatureSize) : 0;
  if (Result<MainHeader> main = ReadRar4MainHeader(reader, start); main.ok()) {
    if (main->next_offset <= start) __builtin_trap();
    WalkBlocks(reader, main->next_offset, ReadRar4Block);
  }
  WalkBlocks(reader, 0, ReadRar4Block);
  return 0;
}

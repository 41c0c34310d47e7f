// The RAR 1.5-4.x block parsers on memory: the main header at the start, then every block after it,
// and the same blocks without a main header in front.
#include <cstddef>
#include <cstdint>

#include "format/rar4_format.h"
#include "memory_header_reader.h"

using namespace orvelle::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryHeaderReader reader(data, size);
  ArchiveInfo info;
  int64_t next = 0;
  const int64_t start = size >= kRar4SignatureSize ? static_cast<int64_t>(kRar4SignatureSize) : 0;
  if (ReadRar4MainHeader(reader, start, &info, &next) == ERAR_SUCCESS) {
    if (next <= start) __builtin_trap();
    WalkBlocks(reader, next, ReadRar4Block);
  }
  WalkBlocks(reader, 0, ReadRar4Block);
  return 0;
}

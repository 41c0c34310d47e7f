// The header dumps beside the corpus archives (name.rar.exp): one block per header, a block line
// ("FILE: ... is=F--", "R5_FILE: ...") followed by indented "key=value" lines.
#ifndef ORVELLE_TESTS_SUPPORT_HEADER_DUMP_H
#define ORVELLE_TESTS_SUPPORT_HEADER_DUMP_H

#include <cstdint>
#include <string>
#include <vector>

namespace orvelle::test_support {

// One file block of a dump: its lines kept for the fields a test needs, the common ones read out.
struct DumpedFile {
  bool rar5 = false;  // an R5_FILE block
  std::string kind;   // "is=" of the block line: "F--" a regular file
  std::string name;
  int os = -1;
  int version = -1;  // RAR 1.5-4.x unpack version
  int method = -1;   // RAR 1.5-4.x method byte
  int64_t packed = 0;
  int64_t unpacked = 0;
  uint32_t crc = 0;
  std::string date_time;  // "YYYY-MM-DD HH:MM:SS"
  bool encrypted = false;
  std::vector<std::string> lines;  // the block's indented lines, leading spaces removed

  // The value of "key=" on the first line that has it, up to the next space; empty when none has.
  std::string Field(const std::string& key) const;
  // Whether flag is one of the comma-separated names after the ':' of a "...flags=0x..:A,B" line.
  bool HasFlag(const std::string& flag) const;
};

// The file blocks of the dump at path, in order; empty when it is unreadable.
std::vector<DumpedFile> ReadHeaderDump(const std::string& path);

}  // namespace orvelle::test_support

#endif

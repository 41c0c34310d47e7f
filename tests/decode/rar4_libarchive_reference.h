// libarchive's RAR reader as a test-only reference for RAR 1.5-4.x streams: it reads the one file of
// an archive made by WriteRar4Archive.
#ifndef ORVELLE_TESTS_DECODE_RAR4_LIBARCHIVE_REFERENCE_H
#define ORVELLE_TESTS_DECODE_RAR4_LIBARCHIVE_REFERENCE_H

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <vector>

namespace orvelle::engine::decode_test {

struct LibarchiveResult {
  std::vector<uint8_t> bytes;  // what it handed out before it ended or failed
  bool complete = false;       // it reached the end and found nothing wrong (the checksum included)
};

inline LibarchiveResult DecodeWithLibarchive(const std::vector<uint8_t>& archive_bytes) {
  LibarchiveResult result;
  archive* reader = archive_read_new();
  archive_read_support_format_rar(reader);
  if (archive_read_open_memory(reader, archive_bytes.data(), archive_bytes.size()) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    if (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      std::vector<uint8_t> buffer(64 * 1024);
      for (;;) {
        const la_ssize_t got = archive_read_data(reader, buffer.data(), buffer.size());
        if (got < 0) break;
        if (got == 0) {
          result.complete = true;
          break;
        }
        result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + got);
      }
    }
  }
  archive_read_free(reader);
  return result;
}

}  // namespace orvelle::engine::decode_test

#endif

// A test-only reader of RAR 1.5-4.x containers: it walks the blocks of unencrypted volumes and hands
// back each file's packed bytes (joined across volumes) with what its header says, so that codec tests
// can feed a raw decoder exactly what the engine would.
#ifndef ORVELLE_TESTS_DECODE_RAR4_TEST_CONTAINER_H
#define ORVELLE_TESTS_DECODE_RAR4_TEST_CONTAINER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"

namespace orvelle::engine::decode_test {

struct Rar4TestEntry {
  std::string name;
  uint8_t version = 0;  // the version needed to extract: 29 and 36 for the RAR 2.9 codec
  uint8_t method = 0;   // 0x30 stored ... 0x35 best
  bool solid = false;   // continues the stream of the entry before
  bool directory = false;
  bool encrypted = false;
  bool service = false;  // a service block (a comment, ...): a stream of its own
  uint64_t unpacked_size = 0;
  uint32_t crc = 0;  // of the unpacked data (the last part's header holds the whole file's)
  uint64_t dictionary_bytes = 0;
  std::vector<uint8_t> packed;
};

// The file entries of the volumes, in order (with the service blocks too when asked); parts of a
// split file become one entry. False with a message when a volume cannot be read as a RAR 1.5-4.x
// archive.
bool ReadRar4Entries(const std::vector<std::string>& volume_paths, std::vector<Rar4TestEntry>* entries,
                     std::string* error, bool with_services = false);

// A one-file RAR 4 archive (method "normal", version 29) around a packed stream that unpacks to `size`
// bytes with checksum `crc`, for feeding other RAR readers. The dictionary is 64 KiB << shift.
std::vector<uint8_t> WriteRar4Archive(const std::vector<uint8_t>& packed, uint32_t size, uint32_t crc,
                                      unsigned dictionary_shift);

// A byte source over a copy of some bytes.
std::shared_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes);

uint32_t TestCrc32(const uint8_t* data, size_t size);
// Continues a CRC-32: pass 0 to start, then the previous result.
uint32_t TestCrc32Update(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace orvelle::engine::decode_test

#endif

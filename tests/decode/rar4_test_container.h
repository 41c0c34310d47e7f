// A test-only reader of RAR 1.5-4.x containers: it walks the blocks of unencrypted-header archives and
// hands back each file's packed bytes (joined across volumes) with what its header says, and the old
// comment records, so that codec tests can feed a raw decoder exactly what the engine would. Also a
// writer of one-file archives around a packed stream, for other RAR readers, and the loop that decodes
// one entry whole.
#ifndef ORVELLE_TESTS_DECODE_RAR4_TEST_CONTAINER_H
#define ORVELLE_TESTS_DECODE_RAR4_TEST_CONTAINER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/raw_decoder.h"

namespace orvelle::engine::decode_test {

// An old comment record: in the main header (flag 0x02) or inside a file header (flag 0x08).
struct Rar4TestComment {
  uint16_t unpacked_size = 0;
  uint8_t version = 0;
  uint8_t method = 0;
  uint16_t crc16 = 0;   // low 16 bits of the text's CRC-32
  uint64_t offset = 0;  // where the packed bytes start in the archive
  std::vector<uint8_t> packed;
};

struct Rar4TestEntry {
  std::string name;
  uint16_t flags = 0;   // of the entry's last part
  uint8_t version = 0;  // the version needed to extract: 29 and 36 for the RAR 2.9 codec
  uint8_t method = 0;   // 0x30 stored ... 0x35 best
  bool solid = false;   // continues the stream of the entry before
  bool directory = false;
  bool encrypted = false;
  bool service = false;  // a service block (a comment, ...): a stream of its own
  uint64_t unpacked_size = 0;
  uint32_t crc = 0;  // of the unpacked data (the last part's header holds the whole file's)
  uint64_t dictionary_bytes = 0;
  uint64_t offset = 0;  // where the packed bytes start in the archive (of the first part)
  std::vector<uint8_t> packed;
  std::optional<Rar4TestComment> comment;
};

struct Rar4TestArchive {
  uint16_t main_flags = 0;
  std::optional<Rar4TestComment> comment;
  std::vector<Rar4TestEntry> entries;  // with the service blocks too when asked
};

// One archive's bytes, signature first; nullopt when a header does not fit the bytes.
std::optional<Rar4TestArchive> ReadRar4Archive(const std::vector<uint8_t>& bytes, bool with_services = false);

// ReadRar4Archive of an archive in the corpus's rar/ folder; nullopt also when it is not there.
std::optional<Rar4TestArchive> ReadCorpusRar4Archive(const std::string& file_name);

// The file entries of the volumes, in order (with the service blocks too when asked); parts of a
// split file become one entry. The signature may follow an executable stub. False with a message when
// a volume cannot be read as a RAR 1.5-4.x archive.
bool ReadRar4Entries(const std::vector<std::string>& volume_paths, std::vector<Rar4TestEntry>* entries,
                     std::string* error, bool with_services = false);

// A one-file RAR 4 archive (method "normal") around a packed stream that unpacks to `size` bytes with
// checksum `crc`, for feeding other RAR readers. The dictionary is 64 KiB << shift; version names the
// codec (29 RAR 2.9, 20 RAR 2.0).
std::vector<uint8_t> WriteRar4Archive(const std::vector<uint8_t>& packed, uint32_t size, uint32_t crc,
                                      unsigned dictionary_shift, uint8_t version = 29);

// A byte source over bytes held in memory.
std::shared_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes);

// Begins an entry and reads it to its end in blocks of block bytes: the bytes, or the first failure.
Result<std::vector<uint8_t>> DecodeEntry(RawDecoder& decoder, std::vector<uint8_t> packed,
                                         std::optional<uint64_t> unpacked_size, bool solid, size_t block = 64 * 1024);

}  // namespace orvelle::engine::decode_test

#endif

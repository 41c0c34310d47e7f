// Test helpers for the RAR 1.5 and 2.0 decoders: a reader of unencrypted-header archives of the RAR
// 1.5-2.x era that hands out each entry's packed bytes and the old comment records, a byte source over
// memory, and a loop that decodes one entry whole.
#ifndef ORVELLE_TESTS_DECODE_OLD_RAR_READER_H
#define ORVELLE_TESTS_DECODE_OLD_RAR_READER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_source.h"
#include "raw_decoder.h"

namespace orvelle::engine::decode_test {

// An old comment record: in the main header (flag 0x02) or inside a file header (flag 0x08).
struct OldComment {
  uint16_t unpacked_size = 0;
  uint8_t version = 0;
  uint8_t method = 0;
  uint16_t crc16 = 0;  // low 16 bits of the text's CRC-32
  uint64_t offset = 0;  // where the packed bytes start in the archive
  std::vector<uint8_t> packed;
};

struct OldEntry {
  std::string name;
  uint16_t flags = 0;
  uint64_t unpacked_size = 0;
  uint32_t crc = 0;
  uint8_t version = 0;
  uint8_t method = 0;
  uint64_t offset = 0;  // where the packed bytes start in the archive
  std::vector<uint8_t> packed;
  std::optional<OldComment> comment;
};

struct OldArchive {
  uint16_t main_flags = 0;
  std::optional<OldComment> comment;
  std::vector<OldEntry> entries;
};

std::optional<OldArchive> ReadOldArchive(const std::vector<uint8_t>& bytes);

// The corpus archive's bytes; empty when the corpus is not beside the checkout.
std::vector<uint8_t> ReadCorpusFile(const std::string& name);
bool CorpusPresent();

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override;

 private:
  std::vector<uint8_t> bytes_;
};

// Begins an entry and reads it to its end in blocks of block bytes: the bytes, or the first failure.
Result<std::vector<uint8_t>> DecodeEntry(RawDecoder& decoder, std::vector<uint8_t> packed,
                                         std::optional<uint64_t> unpacked_size, bool solid,
                                         size_t block = 64 * 1024);

uint32_t Crc32Of(const std::vector<uint8_t>& bytes);

}  // namespace orvelle::engine::decode_test

#endif

// Just enough of the RAR formats to find the encrypted parts of the corpus archives: block walking,
// RAR5 encryption and hash records. Tests only; the engine has its own parsers.
#ifndef ORVELLE_TESTS_CRYPTO_CORPUS_READER_H
#define ORVELLE_TESTS_CRYPTO_CORPUS_READER_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvelle::crypto::testing {

struct Rar5Encryption {
  uint64_t flags = 0;  // 0x01 check value present, 0x02 MAC-converted checksums
  unsigned log2_count = 0;
  std::array<uint8_t, 16> salt{};
  std::array<uint8_t, 16> iv{};
  std::array<uint8_t, 12> check_value{};
};

struct Rar5File {
  std::string name;
  uint64_t data_offset = 0;
  uint64_t data_size = 0;
  std::optional<uint32_t> crc32;
  std::optional<std::array<uint8_t, 32>> blake2sp;
  std::optional<Rar5Encryption> encryption;
};

// The file headers of a RAR5 archive with plain headers.
std::vector<Rar5File> ReadRar5Files(const std::vector<uint8_t>& archive);

// Reads a RAR5 vint at pos, advancing it; nullopt when it runs past the end.
std::optional<uint64_t> ReadVint(const std::vector<uint8_t>& bytes, size_t& pos);

}  // namespace orvelle::crypto::testing

#endif

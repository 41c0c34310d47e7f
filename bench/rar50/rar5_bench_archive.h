// Writes a single-file, single-volume RAR5 archive around a packed stream, so that bsdtar can decode
// the very stream the benchmark gives our decoder.
#ifndef ORVELLE_BENCH_RAR50_RAR5_BENCH_ARCHIVE_H
#define ORVELLE_BENCH_RAR50_RAR5_BENCH_ARCHIVE_H

#include <cstdint>
#include <string>
#include <vector>

namespace orvelle::bench {

// False when the file cannot be written.
bool WriteRar5Archive(const std::string& path, const std::string& name, const std::vector<uint8_t>& packed,
                      uint64_t unpacked_size, uint32_t crc32, unsigned dictionary_log2_over_128k);

}  // namespace orvelle::bench

#endif

// A plain RAR5 (algorithm version 0) compressor, only for the decoder benchmark: hash-chain LZ77 with
// the four repeated distances and per-block Huffman tables. It aims at streams that look like an
// archiver's (literal runs, short and far matches, every symbol kind) quickly, not at a good ratio.
#ifndef ORVELLE_BENCH_RAR50_RAR5_BENCH_ENCODER_H
#define ORVELLE_BENCH_RAR50_RAR5_BENCH_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvelle::bench {

// The packed stream of data, matches reaching back at most dictionary_bytes (a power of two).
std::vector<uint8_t> CompressRar5(const uint8_t* data, size_t size, uint64_t dictionary_bytes);

}  // namespace orvelle::bench

#endif

// Sample data and a greedy LZ encoder that writes RAR 2.0 streams using every match form the codec
// has, for the decoder's tests and benchmark.
#ifndef ORVELLE_TESTS_DECODE_RAR20_SAMPLE_STREAMS_H
#define ORVELLE_TESTS_DECODE_RAR20_SAMPLE_STREAMS_H

#include <array>
#include <cstdint>
#include <vector>

#include "rar20_stream_writer.h"

namespace orvelle::engine::decode_test {

// Data with near and far repeats (beyond 256 KiB, where lengths are stored shortened), long runs and
// incompressible stretches.
std::vector<uint8_t> SampleData(size_t size, uint32_t seed);

// Keeps the same last-distance history as a decoder, so it can go on into the next entry of a solid
// stream. Encodes data[from, to) with the bytes before as history; with table_switch_every, sends new
// tables (as deltas) every that many symbols.
class LzEncoder {
 public:
  explicit LzEncoder(Rar20StreamWriter& writer) : writer_(&writer) {}
  // Writes on into another writer (the next entry of a solid stream); the history carries over.
  void Use(Rar20StreamWriter& writer) { writer_ = &writer; }
  void Encode(const std::vector<uint8_t>& data, size_t from, size_t to, size_t table_switch_every = 0);

 private:
  std::vector<uint32_t> Candidates(const std::vector<uint8_t>& data, size_t pos);
  uint32_t ShortMatchDistance(const std::vector<uint8_t>& data, size_t pos, size_t to) const;
  void EmitMatch(uint32_t length, uint32_t distance);
  void Remember(uint32_t distance, uint32_t length);

  Rar20StreamWriter* writer_;
  std::array<uint32_t, 4> history_{};
  uint32_t index_ = 0;
  uint32_t last_distance_ = 0;
  uint32_t last_length_ = 0;
  std::vector<std::array<uint32_t, 4>> last_seen_ = std::vector<std::array<uint32_t, 4>>(1 << 16);
  size_t symbols_ = 0;
  bool alternate_ = false;
};

}  // namespace orvelle::engine::decode_test

#endif

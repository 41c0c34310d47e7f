// Test helper: writes RAR5 compressed streams symbol by symbol, for the cases no archiver would make.
// Its tables are fixed-length codes (every main symbol 9 bits, distance and length slots 6 or 7 bits,
// low distance bits 4), so a stream is easy to bend: a table that forms no code, a distance before the
// stream's start, a filter out of range.
#ifndef ORVELLE_TESTS_DECODE_RAR5_STREAM_WRITER_H
#define ORVELLE_TESTS_DECODE_RAR5_STREAM_WRITER_H

#include <cstdint>
#include <vector>

namespace orvelle::engine::decode_test {

class Rar5StreamWriter {
 public:
  // extended_distances: the RAR 7 distance alphabet (80 slots instead of 64).
  explicit Rar5StreamWriter(bool extended_distances = false) : extended_(extended_distances) {}

  void Bits(uint64_t value, unsigned count);
  // The tables of a block, fixed-length codes; main_length overrides the main code's lengths (all
  // symbols alike), level_length the level code's.
  void Tables(unsigned main_length = 9, unsigned level_length = 5);
  void Literal(uint8_t byte) { Bits(byte, main_bits_); }
  // A match with a new distance; length is the length it copies (the writer takes off the bonus a
  // far distance adds, so a far match copies at least 2 plus that bonus).
  void Match(uint32_t length, uint64_t distance);
  void RepeatDistance(unsigned index, uint32_t length);  // one of the four last distances
  void RepeatLast() { Bits(257, main_bits_); }
  void Filter(uint32_t start, uint32_t length, unsigned type, unsigned channels = 1);

  // Ends the block: the header goes in front of what was written since the last block.
  void EndBlock(bool last, bool tables_present);
  // The stream so far, every block ended.
  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  void Length(uint32_t length, unsigned symbol_base, unsigned code_bits);
  void FilterNumber(uint32_t value);

  bool extended_;
  unsigned main_bits_ = 9;
  std::vector<uint8_t> block_;  // the current block's bytes
  uint64_t acc_ = 0;
  unsigned acc_bits_ = 0;
  std::vector<uint8_t> out_;
};

}  // namespace orvelle::engine::decode_test

#endif

// A test-only writer of RAR 2.0 bit streams: tables (as deltas of the previous ones), literals, every
// kind of match, table switches and multimedia blocks, so that tests can make streams that exercise
// each symbol, and damaged ones that break one rule at a time.
#ifndef ORVELLE_TESTS_DECODE_RAR20_STREAM_WRITER_H
#define ORVELLE_TESTS_DECODE_RAR20_STREAM_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvelle::engine::decode_test {

class BitWriter {
 public:
  void Put(uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i & 1) != 0) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
      ++count_;
    }
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t count_ = 0;
};

// Canonical codes for lengths: shorter first, lower symbol first within a length.
struct Code {
  uint32_t bits = 0;
  unsigned length = 0;
};
std::vector<Code> CanonicalCodes(const std::vector<uint8_t>& lengths);

class Rar20StreamWriter {
 public:
  static constexpr size_t kLzLengths = 298 + 48 + 28;

  // A table block: LZ (lengths.size() == kLzLengths) or multimedia (channels * 257 lengths). With
  // keep, the lengths are sent as deltas of the last table's; the level code is a complete one of 4
  // and 5 bits unless level_lengths is given.
  void Tables(bool audio, const std::vector<uint8_t>& lengths, bool keep = true,
              const std::vector<uint8_t>& level_lengths = {});
  // Complete tables in which every symbol has a code.
  static std::vector<uint8_t> CompleteLzLengths(bool alternate = false);
  static std::vector<uint8_t> CompleteAudioLengths(size_t channels);

  void Literal(uint8_t byte) { Symbol(main_, byte); }
  // A match by the long form (symbols 270..297), its length adjusted for far distances.
  void LongMatch(uint32_t length, uint32_t distance);
  // Length 2 at a distance of 1..256 (symbols 261..268).
  void ShortMatch(uint32_t distance);
  void RepeatLast() { Symbol(main_, 256); }
  // One of the four last distances (0 = newest) with a new length (symbols 257..260).
  void OldDistance(unsigned which, uint32_t length, uint32_t distance);
  void NewTables() { Symbol(main_, 269); }
  // A multimedia code for the current channel (256 = new tables).
  void AudioCode(unsigned channel, unsigned code) { Symbol(audio_[channel], code); }

  BitWriter& bits() { return bits_; }
  std::vector<uint8_t> Finish() const { return bits_.bytes(); }

 private:
  void Symbol(const std::vector<Code>& codes, unsigned symbol) { bits_.Put(codes[symbol].bits, codes[symbol].length); }

  BitWriter bits_;
  std::vector<uint8_t> last_lengths_ = std::vector<uint8_t>(4 * 257, 0);
  std::vector<Code> main_, distance_, length_;
  std::vector<std::vector<Code>> audio_;
};

}  // namespace orvelle::engine::decode_test

#endif

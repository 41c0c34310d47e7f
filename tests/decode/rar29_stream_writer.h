// Builds RAR 2.9 LZ bit streams by hand for tests: near-fixed-width tables (for a table of n symbols
// and w = ceil(log2 n), the first 2^w - n symbols get w - 1 bits and the rest w bits: a complete
// code, as every reader accepts), literals, matches, end-of-file codes and raw filter records. Enough
// to state exact edge cases that real archives rarely hit.
#ifndef ORVELLE_TESTS_DECODE_RAR29_STREAM_WRITER_H
#define ORVELLE_TESTS_DECODE_RAR29_STREAM_WRITER_H

#include <cstdint>
#include <vector>

namespace orvelle::engine::decode_test {

class Rar29StreamWriter {
 public:
  // Sizes of the four tables written by WriteTables.
  static constexpr unsigned kMainSymbols = 299;
  static constexpr unsigned kDistanceSymbols = 60;
  static constexpr unsigned kLowSymbols = 17;
  static constexpr unsigned kLengthSymbols = 28;
  static constexpr unsigned kPrecodeSymbols = 20;

  void Bits(uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) Bit((value >> i) & 1u);
  }
  void Bit(uint32_t bit) {
    if (used_ == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80u >> used_);
    used_ = (used_ + 1) % 8;
  }
  void Align() { used_ = 0; }

  // An LZ block header with the near-fixed-width tables, the precode (20 symbols) made the same way;
  // each table length is sent as "add this much to the old length" (old = 0).
  void WriteTables() {
    Align();
    Bit(0);  // LZ, not PPMd
    Bit(0);  // do not keep the old lengths
    for (unsigned i = 0; i < kPrecodeSymbols; ++i) Bits(CodeLength(i, kPrecodeSymbols), 4);
    for (unsigned n : {kMainSymbols, kDistanceSymbols, kLowSymbols, kLengthSymbols}) {
      for (unsigned i = 0; i < n; ++i) Code(CodeLength(i, n), kPrecodeSymbols);
    }
  }

  void Literal(uint8_t byte) { Symbol(byte); }
  void Symbol(unsigned symbol) { Code(symbol, kMainSymbols); }
  void LengthSymbol(unsigned symbol) { Code(symbol, kLengthSymbols); }

  // The code of `symbol` in a near-fixed-width table of n symbols (canonical: shorter codes first).
  static unsigned CodeLength(unsigned symbol, unsigned n) {
    unsigned width = 0;
    while ((1u << width) < n) ++width;
    const unsigned short_codes = (1u << width) - n;
    return symbol < short_codes ? width - 1 : width;
  }
  void Code(unsigned symbol, unsigned n) {
    unsigned width = 0;
    while ((1u << width) < n) ++width;
    const unsigned short_codes = (1u << width) - n;
    if (symbol < short_codes) {
      Bits(symbol, width - 1);
    } else {
      Bits(2 * short_codes + (symbol - short_codes), width);
    }
  }

  // A match through symbols 271.. with a distance below 0x2000 (no length bonus). length 3..257.
  void Match(uint32_t length, uint32_t distance) {
    uint32_t slot = 0;
    while (slot + 1 < 28 && kLengthBase[slot + 1] + 3u <= length) ++slot;
    Symbol(271 + slot);
    Bits(length - 3 - kLengthBase[slot], kLengthExtra[slot]);
    WriteDistance(distance);
  }

  // The end-of-file code: 256, then 0 (end of file) and whether the next file starts with tables.
  void EndOfFile(bool new_tables_next) {
    Symbol(256);
    Bit(0);
    Bit(new_tables_next ? 1 : 0);
  }
  // 256 then 1: new tables follow at once (the caller writes them).
  void NewTablesCode() {
    Symbol(256);
    Bit(1);
  }
  // Symbol 257 with a filter record: flags, the record's size, its bytes.
  void FilterRecord(uint8_t flags, const std::vector<uint8_t>& record) {
    Symbol(257);
    Bits(flags, 8);
    const size_t size = record.size();
    if ((flags & 7) == 6) Bits(static_cast<uint32_t>(size - 7), 8);
    if ((flags & 7) == 7) Bits(static_cast<uint32_t>(size), 16);
    for (uint8_t byte : record) Bits(byte, 8);
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  static constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                              24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
  static constexpr uint8_t kLengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                               2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

  void WriteDistance(uint32_t distance) {
    static constexpr uint8_t kExtra[26] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3,  4,  4,  5,
                                           5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11};
    const uint32_t value = distance - 1;
    uint32_t slot = 0;
    uint32_t base = 0;
    while (slot + 1 < 26 && base + (1u << kExtra[slot]) <= value) {
      base += 1u << kExtra[slot];
      ++slot;
    }
    Code(slot, kDistanceSymbols);
    const uint32_t rest = value - base;
    if (slot > 9) {
      // High bits directly, the low four through the low-distance table.
      if (kExtra[slot] > 4) Bits(rest >> 4, kExtra[slot] - 4);
      Code(rest & 15, kLowSymbols);
    } else {
      Bits(rest, kExtra[slot]);
    }
  }

  std::vector<uint8_t> bytes_;
  unsigned used_ = 0;
};

}  // namespace orvelle::engine::decode_test

#endif

/*
 * Decodes the RAR 1.5 bit stream into the window that WindowedDecoder provides. Each pass of
 * DecodeUntil reads flag bits (except in stored mode) and dispatches to Literal, LongMatch or
 * ShortMatch. Those choose among fixed codes by running averages, map the decoded ranks through
 * RankTables, and end in Match or EmitMatch. The fixed codes are shared through Codes(), while all
 * adaptive state belongs to each decoder. ResetStream resets all of that state, and ResetEntry
 * clears only the flag byte, stored mode and the repeat counter.
 */
#include "rar15_decoder.h"

#include <array>
#include <initializer_list>
#include <new>
#include <utility>

#include "huffman_table.h"
#include "rank_table.h"
#include "rar20/windowed_decoder.h"

namespace orvelle::engine {
namespace {

// The base window size handed to LzWindow::SizeFor at creation.
constexpr size_t kWindowBytes = size_t{1} << 16;

// The codec's fixed codes, each canonical and given as runs of (code length, symbol count).
struct LengthRun {
  uint8_t length = 0;
  uint16_t count = 0;
};
using LengthRuns = std::array<LengthRun, 10>;

// Match lengths, for a middling and a high running average of lengths.
constexpr std::array<LengthRuns, 2> kMatchLengthRuns = {{
    {{{2, 2}, {3, 1}, {4, 2}, {5, 2}, {6, 4}, {7, 5}, {8, 4}, {9, 4}, {10, 8}, {12, 224}}},
    {{{3, 5}, {4, 2}, {5, 2}, {6, 4}, {7, 5}, {8, 4}, {9, 4}, {10, 8}, {11, 2}, {12, 220}}},
}};
// Ranks of literals, distances and flag bytes, from the code for small ranks to the flattest.
constexpr std::array<LengthRuns, 5> kRankRuns = {{
    {{{4, 8}, {5, 8}, {6, 8}, {7, 9}, {12, 224}}},
    {{{5, 4}, {6, 40}, {7, 16}, {8, 16}, {9, 4}, {11, 47}, {12, 130}}},
    {{{5, 2}, {6, 5}, {7, 46}, {8, 64}, {9, 116}, {10, 24}}},
    {{{6, 2}, {7, 14}, {8, 202}, {9, 33}, {10, 6}}},
    {{{8, 255}, {9, 2}}},
}};
// Every rank run set sums to 257 symbols and every match-length set to 256, so Build's 257-entry
// array never overflows. Trailing zero runs add nothing.
constexpr size_t kRankSymbols = 257;
// FlagBit and LongMatch reject this symbol. Elsewhere it is masked to rank 0, or in stored mode
// becomes literal rank 255.
constexpr unsigned kRankEscape = 256;

// The short-match selectors are not canonical: each code is spelled out, symbol by symbol. The codec
// switches between the two pairs by the running average of selectors and by a toggle in the stream;
// only the toggled variants have selector 14.
using SelectorCodes = std::array<const char*, 15>;
constexpr std::array<SelectorCodes, 4> kSelectorCodes = {{
    {"0", "1010", "1101", "1110", "11110", "111110", "1111110", "11111110", "11111111", "1100", "1000", "10010",
     "100110", "100111", "1011"},
    {"0", "101", "1101", "1110", "11110", "111110", "1111110", "11111110", "11111111", "1100", "1000", "10010",
     "100110", "100111", nullptr},
    {"00", "010", "011", "1010", "1101", "1110", "11110", "111110", "111111", "1100", "1000", "10010", "100110",
     "100111", "1011"},
    {"00", "010", "011", "101", "1101", "1110", "11110", "111110", "111111", "1100", "1000", "10010", "100110",
     "100111", nullptr},
}};

// A prefix code of at most 8 bits decoded by one look-up of the next 8 bits.
class SelectorTable {
 public:
  // Each code is left-aligned in 8 bits, and every byte with that prefix maps to its symbol. For
  // example, "1010" is value 10 with length 4, so bytes 160 to 175 give symbol 1 and length 4. A
  // null entry ends the list, leaving those tables with symbols 0 to 13.
  explicit SelectorTable(const SelectorCodes& codes) {
    uint8_t symbol = 0;
    for (const char* code : codes) {
      if (code == nullptr) break;
      unsigned length = 0;
      unsigned value = 0;
      for (; code[length] != '\0'; ++length) value = value << 1 | static_cast<unsigned>(code[length] - '0');
      const unsigned first = value << (8 - length);
      for (unsigned k = 0; k < (1u << (8 - length)); ++k) entries_[first + k] = {symbol, static_cast<uint8_t>(length)};
      ++symbol;
    }
  }
  // Eight bits are peeked but only the code's own length is consumed.
  unsigned Decode(BitReader& bits) const {
    const Entry entry = entries_[bits.Peek(8)];
    bits.Skip(entry.length);
    return entry.symbol;
  }

 private:
  struct Entry {
    uint8_t symbol = 0;
    uint8_t length = 8;
  };
  std::array<Entry, 256> entries_{};
};

// The fixed tables, built once for every decoder.
struct FixedCodes {
  std::array<HuffmanTable, 2> match_lengths;
  std::array<HuffmanTable, 5> ranks;
  std::array<SelectorTable, 4> selectors{SelectorTable(kSelectorCodes[0]), SelectorTable(kSelectorCodes[1]),
                                         SelectorTable(kSelectorCodes[2]), SelectorTable(kSelectorCodes[3])};

  FixedCodes() {
    for (size_t i = 0; i < match_lengths.size(); ++i) Build(match_lengths[i], kMatchLengthRuns[i], 256);
    for (size_t i = 0; i < ranks.size(); ++i) Build(ranks[i], kRankRuns[i], kRankSymbols);
  }
  // Expands the runs into per-symbol lengths in symbol order before the canonical build.
  static void Build(HuffmanTable& table, const LengthRuns& runs, size_t count) {
    std::array<uint8_t, kRankSymbols> lengths{};
    size_t i = 0;
    for (const LengthRun& run : runs) {
      for (uint16_t k = 0; k < run.count; ++k) lengths[i++] = run.length;
    }
    table.Build(lengths.data(), count);
  }
};

// Built on the first call as a function-local static, then only read.
const FixedCodes& Codes() {
  static const FixedCodes kCodes;
  return kCodes;
}

class Rar15Decoder final : public WindowedDecoder {
 public:
  explicit Rar15Decoder(size_t window_bytes) : WindowedDecoder(window_bytes), codes_(Codes()) {}

 private:
  void ResetStream() override;
  // Averages, rank tables and distance history carry over between entries until ResetStream.
  void ResetEntry() override {
    flag_bits_ = 0;
    stored_mode_ = false;
    last_match_repeats_ = 0;
  }
  Status DecodeUntil(uint64_t target) override;

  Status FlagBit(bool& bit);
  Status Literal(uint64_t target);
  Status LongMatch(uint64_t target);
  Status ShortMatch(uint64_t target);
  Status Match(uint32_t distance, uint32_t length, uint64_t target, bool remember);
  // The symbol of the rank code the running average `average` selects among `thresholds`.
  Result<unsigned> Rank(uint32_t average, std::initializer_list<uint32_t> thresholds);

  const FixedCodes& codes_;
  RankTable flag_ranks_;
  RankTable literal_ranks_;
  RankTable distance_ranks_;
  // Distances minus one for short matches, reordered by use.
  std::array<uint8_t, 256> short_distances_{};
  // Ring of the last four remembered distances. old_distance_index_ only grows and is masked with
  // 3.
  std::array<uint32_t, 4> old_distances_{};
  uint32_t old_distance_index_ = 0;
  // Reused by selector 9 and by the repeat bit in ShortMatch.
  uint32_t last_distance_ = 0;
  uint32_t last_length_ = 0;

  // The flag byte in use: each bit picks what comes next.
  uint32_t flags_ = 0;
  uint32_t flag_bits_ = 0;
  // Which of literal and long match the flag bit 1 stands for follows these weights.
  uint32_t literal_weight_ = 0;
  uint32_t match_weight_ = 0;
  // After a long run of literals the codec switches to a mode of plain literals with rare escapes.
  bool stored_mode_ = false;
  uint32_t literal_run_ = 0;
  uint32_t last_match_repeats_ = 0;
  bool alternate_selectors_ = false;

  // Running averages that choose codes and adjust lengths.
  uint32_t average_literal_ = 0;
  uint32_t average_selector_ = 0;
  uint32_t average_length_ = 0;
  uint32_t average_distance_rank_ = 0;
  uint32_t near_short_matches_ = 0;
  uint32_t far_distance_ = 0;  // distances from here on store lengths one shorter
};

// Fill masks values to a byte, so flag rank 0 yields 0 and rank 1 yields 0xFF. distance_ranks_ is
// regrouped right away, so its counters start banded rather than at zero.
void Rar15Decoder::ResetStream() {
  literal_run_ = 0;
  alternate_selectors_ = false;
  average_selector_ = 0;
  average_literal_ = 0x3500;
  average_length_ = 0;
  average_distance_rank_ = 0;
  near_short_matches_ = 0;
  far_distance_ = 0x2001;
  literal_weight_ = 0x80;
  match_weight_ = 0x80;
  flag_ranks_.Fill([](uint32_t i) { return 0x100 - i; });
  literal_ranks_.Fill([](uint32_t i) { return i; });
  distance_ranks_.Fill([](uint32_t i) { return i; });
  distance_ranks_.Regroup();
  for (size_t i = 0; i < short_distances_.size(); ++i) short_distances_[i] = static_cast<uint8_t>(i);
  old_distances_.fill(0);
  old_distance_index_ = 0;
  last_distance_ = 0;
  last_length_ = 0;
}

// Counts the thresholds the average has reached. For example, the initial literal average 0x3500
// passes 0xE00 but not 0x3600, so ranks[1] is used.
Result<unsigned> Rar15Decoder::Rank(uint32_t average, std::initializer_list<uint32_t> thresholds) {
  size_t code = 0;
  for (uint32_t threshold : thresholds) {
    if (average < threshold) break;
    ++code;
  }
  return codes_.ranks[code].Decode(bits_);
}

// A flag byte is a rank from the third code mapped through flag_ranks_. Its bits are used from the
// top down, and a new byte is read only once all eight are spent.
Status Rar15Decoder::FlagBit(bool& bit) {
  if (flag_bits_ == 0) {
    const Result<unsigned> rank = codes_.ranks[2].Decode(bits_);
    if (!rank.ok() || *rank == kRankEscape) return ERAR_BAD_DATA;
    flags_ = flag_ranks_.Take(*rank, 0xFF);
    flag_bits_ = 8;
  }
  --flag_bits_;
  bit = (flags_ >> flag_bits_ & 1) != 0;
  return kOk;
}

// Checks for overrun before any state changes, so bits read past the end never alter history or
// output.
Status Rar15Decoder::Match(uint32_t distance, uint32_t length, uint64_t target, bool remember) {
  if (bits_.PastEnd()) return InputEnded();
  if (remember) old_distances_[old_distance_index_++ & 3] = distance;
  last_distance_ = distance;
  last_length_ = length;
  return EmitMatch(distance, length, target);
}

Status Rar15Decoder::Literal(uint64_t target) {
  const Result<unsigned> decoded_rank = Rank(average_literal_, {0xE00, 0x3600, 0x5E00, 0x7600});
  if (!decoded_rank.ok()) return ERAR_BAD_DATA;
  unsigned rank = *decoded_rank;
  if (stored_mode_) {
    // Rank 0 escapes: a bit 1 ends the mode, a bit 0 brings a short match.
    if (rank == 0) {
      if (bits_.Read(1) != 0) {
        if (bits_.PastEnd()) return InputEnded();
        stored_mode_ = false;
        literal_run_ = 0;
        return kOk;
      }
      // Length is 3 or 4, and the distance is a third-code rank shifted left by 5 plus 5 raw bits.
      // It goes straight to EmitMatch, so the history and last match stay unchanged.
      const uint32_t length = bits_.Read(1) != 0 ? 4 : 3;
      const Result<unsigned> high = codes_.ranks[2].Decode(bits_);
      if (!high.ok()) return ERAR_BAD_DATA;
      const uint32_t distance = *high << 5 | bits_.Read(5);
      if (bits_.PastEnd()) return InputEnded();
      return EmitMatch(distance, length, target);
    }
    // Shifts ranks 1 to 256 onto 0 to 255.
    --rank;
  } else {
    // Stored mode begins at the 17th literal in a row, and only when no flag bits remain, so it
    // never splits a flag byte.
    rank &= 0xFF;
    if (literal_run_++ >= 16 && flag_bits_ == 0) stored_mode_ = true;
  }
  // Exponential average with weight 1/256, so a steady rank r settles it near 256 times r.
  average_literal_ += rank;
  average_literal_ -= average_literal_ >> 8;
  // Each literal adds 16, and passing 0xFF resets this weight to 0x90 and halves the match weight.
  // For example, starting from 0x80 each, eight literals leave 0x90 against 0x40. LongMatch
  // mirrors this.
  literal_weight_ += 16;
  if (literal_weight_ > 0xFF) {
    literal_weight_ = 0x90;
    match_weight_ >>= 1;
  }
  const uint8_t byte = literal_ranks_.Take(rank, 0xA1);
  if (bits_.PastEnd()) return InputEnded();
  window_.PutByte(byte);
  return kOk;
}

Status Rar15Decoder::LongMatch(uint64_t target) {
  literal_run_ = 0;
  match_weight_ += 16;
  if (match_weight_ > 0xFF) {
    match_weight_ = 0x90;
    literal_weight_ >>= 1;
  }
  uint32_t raw_length;
  // Below an average of 64, lengths are unary. From 64 up a Huffman code is used, the second one
  // from 122.
  if (average_length_ >= 64) {
    const Result<unsigned> decoded = codes_.match_lengths[average_length_ >= 122 ? 1 : 0].Decode(bits_);
    if (!decoded.ok()) return ERAR_BAD_DATA;
    raw_length = *decoded;
  } else {
    // Short lengths in unary, up to 8 zero bits; after eight zeros the length follows in 8 bits.
    raw_length = 0;
    while (raw_length < 8 && bits_.Read(1) == 0) ++raw_length;
    if (raw_length == 8) raw_length = bits_.Read(8);
  }
  const Result<unsigned> decoded_distance_rank = Rank(average_distance_rank_, {0x700, 0x2900});
  if (!decoded_distance_rank.ok() || *decoded_distance_rank == kRankEscape) return ERAR_BAD_DATA;
  const unsigned distance_rank = *decoded_distance_rank;
  // A table byte in the high bits plus 7 raw bits gives at most 15 bits.
  const uint32_t distance = static_cast<uint32_t>(distance_ranks_.Take(distance_rank, 0xFF)) << 7 | bits_.Read(7);

  // For example, raw length 0 at distance 100 gives 3 + 8 = 11. At distance 0x3000 with
  // far_distance_ at 0x2001 it gives 4.
  uint32_t length = raw_length + 3;
  if (distance >= far_distance_) ++length;
  if (distance <= 256) length += 8;

  // This match used the old far_distance_. The new value applies from the next match, while the
  // near-match count still compares against the old one.
  const uint32_t old_far_distance = far_distance_;
  far_distance_ = near_short_matches_ > 0xB0 || (average_literal_ >= 0x2A00 && average_length_ < 0x40) ? 0x7F00 : 0x2001;
  average_length_ += raw_length;
  average_length_ -= average_length_ >> 5;
  average_distance_rank_ += distance_rank;
  average_distance_rank_ -= average_distance_rank_ >> 8;
  if (raw_length == 0 && distance <= old_far_distance) {
    ++near_short_matches_;
    near_short_matches_ -= near_short_matches_ >> 8;
  } else if (raw_length != 1 && raw_length != 4 && near_short_matches_ > 0) {
    --near_short_matches_;
  }
  return Match(distance, length, target, true);
}

Status Rar15Decoder::ShortMatch(uint64_t target) {
  literal_run_ = 0;
  // After two repeats, one bit chooses another repeat. The counter stays at 2, so the next short
  // match asks again.
  if (last_match_repeats_ == 2) {
    if (bits_.Read(1) != 0) return Match(last_distance_, last_length_, target, false);
    last_match_repeats_ = 0;
  }
  // The selector average picks the pair and the toggle picks the variant. At the start, average 0
  // without the toggle selects code 1, which has no selector 14.
  const size_t code = (average_selector_ < 37 ? 0 : 2) + (alternate_selectors_ ? 0 : 1);
  const unsigned selector = codes_.selectors[code].Decode(bits_);
  // Selectors 0 to 8 give lengths 2 to 10 at a short distance of slot plus 1, that is 1 to 256.
  if (selector < 9) {
    last_match_repeats_ = 0;
    average_selector_ += selector;
    average_selector_ -= average_selector_ >> 4;
    const Result<unsigned> decoded_rank = codes_.ranks[2].Decode(bits_);
    if (!decoded_rank.ok()) return ERAR_BAD_DATA;
    const unsigned rank = *decoded_rank & 0xFF;
    // Move the distance used one rank toward the front.
    const uint8_t slot = short_distances_[static_cast<size_t>(rank)];
    if (rank != 0) {
      short_distances_[static_cast<size_t>(rank)] = short_distances_[static_cast<size_t>(rank) - 1];
      short_distances_[static_cast<size_t>(rank) - 1] = slot;
    }
    return Match(uint32_t{slot} + 1, selector + 2, target, true);
  }
  if (selector == 9) {
    ++last_match_repeats_;
    return Match(last_distance_, last_length_, target, false);
  }
  last_match_repeats_ = 0;
  if (selector < 14) {
    // Selector 10 takes the newest remembered distance, 11 the one before, and so on up to 13.
    const uint32_t distance = old_distances_[(old_distance_index_ - (selector - 9)) & 3];
    const Result<unsigned> decoded_length = codes_.match_lengths[0].Decode(bits_);
    if (!decoded_length.ok()) return ERAR_BAD_DATA;
    uint32_t length = *decoded_length + 2;
    if (length == 0x101 && selector == 10) {
      // Not a match: the longest length with the newest distance toggles the selector codes.
      if (bits_.PastEnd()) return InputEnded();
      alternate_selectors_ = !alternate_selectors_;
      return kOk;
    }
    // Both bonuses can apply, so at distance 0x3000 with far_distance_ at 0x2001 the length grows
    // by 2.
    if (distance > 256) ++length;
    if (distance >= far_distance_) ++length;
    return Match(distance, length, target, true);
  }
  // Selector 14 takes its length from the second code plus 5, and its distance is 0x8000 to
  // 0xFFFF. The distance is not remembered.
  const Result<unsigned> decoded_length = codes_.match_lengths[1].Decode(bits_);
  if (!decoded_length.ok()) return ERAR_BAD_DATA;
  const uint32_t length = *decoded_length + 5;
  const uint32_t distance = bits_.Read(15) + 0x8000;
  return Match(distance, length, target, false);
}

Status Rar15Decoder::DecodeUntil(uint64_t target) {
  while (window_.position() < target && !input_ended()) {
    if (InputUsedUp()) return InputEnded();
    if (stored_mode_) {
      ORVELLE_RETURN_IF_ERROR(Literal(target));
      continue;
    }
    // This is fixed before the bits are read. Bit 1 means the kind the weights favour, 01 means
    // the other kind, and 00 means a short match.
    const bool match_expected = match_weight_ > literal_weight_;
    bool bit = false;
    ORVELLE_RETURN_IF_ERROR(FlagBit(bit));
    if (bit) {
      ORVELLE_RETURN_IF_ERROR(match_expected ? LongMatch(target) : Literal(target));
      continue;
    }
    ORVELLE_RETURN_IF_ERROR(FlagBit(bit));
    if (bit) {
      ORVELLE_RETURN_IF_ERROR(match_expected ? Literal(target) : LongMatch(target));
    } else {
      ORVELLE_RETURN_IF_ERROR(ShortMatch(target));
    }
  }
  return kOk;
}

}  // namespace

// Other codecs are rejected. The window is sized by LzWindow::SizeFor from 64 KiB and the stream's
// unpacked bytes, and an allocation failure becomes ERAR_NO_MEMORY.
Result<std::unique_ptr<RawDecoder>> CreateRar15Decoder(const DecoderSettings& settings) {
  if (settings.codec != Codec::Rar15) return Status(ERAR_UNKNOWN_FORMAT);
  try {
    return std::unique_ptr<RawDecoder>(std::make_unique<Rar15Decoder>(LzWindow::SizeFor(kWindowBytes, settings.stream_unpacked_bytes)));
  } catch (const std::bad_alloc&) {
    return Status(ERAR_NO_MEMORY);
  }
}

}  // namespace orvelle::engine

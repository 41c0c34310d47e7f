/*
 * Turns a byte buffer into a RAR5 compressed stream. CompressRar5 parses the input greedily with a
 * hash chain over the last dictionary_bytes, first trying the four most recent distances, and
 * collects Tokens. At each kTokensPerBlock tokens, and at the end, WriteBlock counts the symbols,
 * builds Huffman codes of at most 15 bits, writes the four code-length tables through a 20-symbol
 * level code, then writes the tokens, and puts a block header with flags, a check byte and the
 * body size in front of them. BitWriter packs every field most significant bit first.
 */
#include "rar5_bench_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>

namespace orvelle::bench {
namespace {

// These are the sizes of the main, distance, low-distance and length tables; together they give
// kTableLengths = 430 code lengths per block.
constexpr unsigned kMainSymbols = 306;
constexpr unsigned kDistanceSymbols = 64;
constexpr unsigned kLowSymbols = 16;
constexpr unsigned kLengthSymbols = 44;
constexpr unsigned kLevelSymbols = 20;
constexpr unsigned kTableLengths = kMainSymbols + kDistanceSymbols + kLowSymbols + kLengthSymbols;
constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kMinMatch = 4;
constexpr unsigned kMaxMatch = 4000;
constexpr unsigned kHashBits = 20;
constexpr unsigned kChainDepth = 12;
// 2^18 = 262,144 tokens go into each block before it is written out.
constexpr size_t kTokensPerBlock = 1 << 18;

struct Token {
  uint32_t length;    // 0: a literal
  uint32_t value;     // the literal, or the distance
  int8_t repeat;      // 0-3: a repeated distance, -1 a new one
};

class BitWriter {
 public:
  // Appends the low `count` bits of `value`, highest bit first, so Put(5, 3) adds 1, 0, 1; each
  // completed byte goes to bytes_.
  void Put(uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | ((value >> i) & 1));
      if (++bits_ == 8) Flush();
    }
  }
  // Pads the last byte; the valid bits in it (1-8).
  unsigned Finish() {
    // With 3 bits pending, Finish pads with 5 zeros and returns 3. When no bits are pending it
    // returns 8.
    const unsigned used = bits_ == 0 ? 8 : bits_;
    if (bits_ != 0) Put(0, 8 - bits_);
    return used;
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  void Flush() {
    bytes_.push_back(acc_);
    acc_ = 0;
    bits_ = 0;
  }
  std::vector<uint8_t> bytes_;
  uint8_t acc_ = 0;
  unsigned bits_ = 0;
};

// Undefined for 0. Its callers only pass v of at least 8 (lengths) or 4 (distances).
unsigned HighBit(uint64_t v) { return 63 - static_cast<unsigned>(__builtin_clzll(v)); }

// Slot and extra bits of a match length (2 and up).
void LengthSlot(uint32_t length, unsigned* slot, unsigned* extra, uint32_t* rest) {
  // Lengths 2 to 9 map straight to slots 0 to 7. Length 20 gives v = 18, HighBit 4, bits 2, slot 4
  // * 3 + ((18 >> 2) & 3) = 12, with 2 extra bits holding 18 & 3 = 2.
  const uint32_t v = length - 2;
  if (v < 8) {
    *slot = v;
    *extra = 0;
    *rest = 0;
    return;
  }
  const unsigned bits = HighBit(v) - 2;
  *slot = 4 * (bits + 1) + ((v >> bits) & 3);
  *extra = bits;
  *rest = v & ((1u << bits) - 1);
}

void DistanceSlot(uint32_t distance, unsigned* slot, unsigned* extra, uint32_t* rest) {
  // Distances 1 to 4 are slots 0 to 3. Distance 100 gives v = 99, HighBit 6, bits 5, slot 2 * 6 +
  // ((99 >> 5) & 1) = 13, with 5 extra bits holding 99 & 31 = 3.
  const uint32_t v = distance - 1;
  if (v < 4) {
    *slot = v;
    *extra = 0;
    *rest = 0;
    return;
  }
  const unsigned bits = HighBit(v) - 1;
  *slot = 2 * (bits + 1) + ((v >> bits) & 1);
  *extra = bits;
  *rest = v & ((1u << bits) - 1);
}

// This many (0 to 3) is taken off a new match's length before its slot is coded. For distance
// 0x3000 it is 2.
uint32_t Bonus(uint32_t distance) { return (distance > 0x100) + (distance > 0x2000) + (distance > 0x40000); }

// Huffman code lengths of at most kMaxCodeLength bits: halve the counts until the tree is shallow enough.
void CodeLengths(std::vector<uint32_t> counts, uint8_t* lengths) {
  // Each pass builds an ordinary Huffman tree from a min-heap. Internal nodes are numbered from n,
  // and a symbol's length is the number of parent links up to the root. Unused symbols get 0, and
  // a lone used symbol gets 1.
  const size_t n = counts.size();
  for (;;) {
    std::fill(lengths, lengths + n, 0);
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    std::vector<int> parent(2 * n, -1);
    int next = static_cast<int>(n);
    for (size_t i = 0; i < n; ++i) {
      if (counts[i] != 0) heap.push({counts[i], static_cast<int>(i)});
    }
    if (heap.empty()) return;
    if (heap.size() == 1) {
      lengths[heap.top().second] = 1;
      return;
    }
    while (heap.size() > 1) {
      const Item a = heap.top();
      heap.pop();
      const Item b = heap.top();
      heap.pop();
      parent[a.second] = next;
      parent[b.second] = next;
      heap.push({a.first + b.first, next++});
    }
    unsigned deepest = 0;
    for (size_t i = 0; i < n; ++i) {
      if (counts[i] == 0) continue;
      unsigned depth = 0;
      for (int p = parent[i]; p != -1; p = parent[p]) ++depth;
      lengths[i] = static_cast<uint8_t>(depth);
      deepest = std::max(deepest, depth);
    }
    if (deepest <= kMaxCodeLength) return;
    for (uint32_t& c : counts) {
      // Or-ing in 1 keeps used symbols nonzero, so they still get a code: 7 becomes 3 and 1 stays
      // 1. Flatter counts give a shallower tree on the next pass.
      if (c != 0) c = (c >> 1) | 1;
    }
  }
}

// Canonical codes: shorter first, then by symbol.
std::vector<uint32_t> Codes(const uint8_t* lengths, size_t n) {
  // For lengths {2, 1, 2}, symbol 1 gets 0, the code shifts to 2, then symbol 0 gets 10 and symbol
  // 2 gets 11.
  std::vector<uint32_t> codes(n);
  uint32_t code = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    for (size_t i = 0; i < n; ++i) {
      if (lengths[i] == len) codes[i] = code++;
    }
    code <<= 1;
  }
  return codes;
}

struct Code {
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
  void Put(BitWriter& out, unsigned symbol) const { out.Put(codes[symbol], lengths[symbol]); }
};

void WriteBlock(const std::vector<Token>& tokens, bool last, std::vector<uint8_t>* stream) {
  // This first pass uses the same slot logic as the writing pass below, so each table covers
  // exactly the symbols written. Main symbols 0 to 255 are literals, 258 to 261 are repeats and
  // 262 onward are length slots for new distances.
  std::vector<uint32_t> main(kMainSymbols), dist(kDistanceSymbols), low(kLowSymbols), len(kLengthSymbols);
  unsigned slot, extra;
  uint32_t rest;
  for (const Token& t : tokens) {
    if (t.length == 0) {
      ++main[t.value];
    } else if (t.repeat >= 0) {
      ++main[258 + t.repeat];
      LengthSlot(t.length, &slot, &extra, &rest);
      ++len[slot];
    } else {
      LengthSlot(t.length - Bonus(t.value), &slot, &extra, &rest);
      ++main[262 + slot];
      DistanceSlot(t.value, &slot, &extra, &rest);
      ++dist[slot];
      // The low table counts only distances with at least 4 extra bits, whose lowest 4 bits get
      // their own code.
      if (extra >= 4) ++low[rest & 15];
    }
  }
  // The four tables' lengths share one array, so runs can be coded across table borders.
  std::array<uint8_t, kTableLengths> lengths{};
  CodeLengths(main, lengths.data());
  CodeLengths(dist, lengths.data() + kMainSymbols);
  CodeLengths(low, lengths.data() + kMainSymbols + kDistanceSymbols);
  CodeLengths(len, lengths.data() + kMainSymbols + kDistanceSymbols + kLowSymbols);

  // The lengths as level symbols: runs of zeros as 18/19, repeats as 16/17.
  struct LevelItem {
    unsigned symbol, extra_bits, extra;
  };
  std::vector<LevelItem> items;
  // Runs are capped at 138. Zero runs of 3 to 10 become symbol 18 with 3 extra bits, and runs of
  // 11 to 138 become symbol 19 with 7 bits. Runs that repeat the previous length use 16 and 17 the
  // same way. Twenty zeros give symbol 19 with extra 9.
  for (unsigned i = 0; i < kTableLengths;) {
    unsigned run = 1;
    while (i + run < kTableLengths && lengths[i + run] == lengths[i] && run < 138) ++run;
    if (lengths[i] == 0 && run >= 3) {
      if (run < 11) items.push_back({18, 3, run - 3});
      else items.push_back({19, 7, run - 11});
      i += run;
    } else if (i > 0 && lengths[i] == lengths[i - 1] && run >= 3) {
      if (run < 11) items.push_back({16, 3, run - 3});
      else items.push_back({17, 7, run - 11});
      i += run;
    } else {
      items.push_back({lengths[i], 0, 0});
      ++i;
    }
  }
  std::vector<uint32_t> level_counts(kLevelSymbols);
  for (const LevelItem& item : items) ++level_counts[item.symbol];
  Code level;
  level.lengths.resize(kLevelSymbols);
  CodeLengths(level_counts, level.lengths.data());
  level.codes = Codes(level.lengths.data(), kLevelSymbols);

  BitWriter out;
  // The level code's 20 lengths go out first as 4-bit fields, ahead of the coded lengths they
  // decode.
  for (unsigned i = 0; i < kLevelSymbols; ++i) {
    out.Put(level.lengths[i], 4);
    if (level.lengths[i] == 15) out.Put(0, 4);  // 15 itself needs its escape
  }
  for (const LevelItem& item : items) {
    level.Put(out, item.symbol);
    out.Put(item.extra, item.extra_bits);
  }
  // Slices one table's lengths out of the shared array and gives them canonical codes.
  auto make = [&](size_t offset, size_t n) {
    Code c;
    c.lengths.assign(lengths.begin() + offset, lengths.begin() + offset + n);
    c.codes = Codes(c.lengths.data(), n);
    return c;
  };
  const Code main_code = make(0, kMainSymbols);
  const Code dist_code = make(kMainSymbols, kDistanceSymbols);
  const Code low_code = make(kMainSymbols + kDistanceSymbols, kLowSymbols);
  const Code len_code = make(kMainSymbols + kDistanceSymbols + kLowSymbols, kLengthSymbols);
  for (const Token& t : tokens) {
    if (t.length == 0) {
      main_code.Put(out, t.value);
    } else if (t.repeat >= 0) {
      main_code.Put(out, 258 + t.repeat);
      LengthSlot(t.length, &slot, &extra, &rest);
      len_code.Put(out, slot);
      out.Put(rest, extra);
    } else {
      LengthSlot(t.length - Bonus(t.value), &slot, &extra, &rest);
      main_code.Put(out, 262 + slot);
      out.Put(rest, extra);
      DistanceSlot(t.value, &slot, &extra, &rest);
      dist_code.Put(out, slot);
      // For these distances the high extra bits go out raw, followed by the low 4 bits through the
      // low table.
      if (extra >= 4) {
        out.Put(rest >> 4, extra - 4);
        low_code.Put(out, rest & 15);
      } else {
        out.Put(rest, extra);
      }
    }
  }
  // Finish must come before the size is read, because padding may complete a final byte.
  const unsigned used = out.Finish();
  const std::vector<uint8_t>& body = out.bytes();
  const size_t size = body.size();
  // The body size goes out in little-endian form in 1 to 3 bytes: a 300-byte body takes 2.
  const unsigned size_bytes = size < 0x100 ? 1 : size < 0x10000 ? 2 : 3;
  // Bits 0 to 2 hold the valid bits of the last byte minus 1, and bits 3 to 4 hold the size byte
  // count minus 1. 0x40 marks the last block and 0x80 a block carrying tables.
  const uint8_t flags = static_cast<uint8_t>((used - 1) | (size_bytes - 1) << 3 | (last ? 0x40 : 0) | 0x80);
  uint8_t check = 0x5A ^ flags;
  stream->push_back(flags);
  // This placeholder is filled in once the size bytes are known. The check is 0x5A xor the flags
  // xor each size byte.
  stream->push_back(0);
  const size_t check_at = stream->size() - 1;
  for (unsigned i = 0; i < size_bytes; ++i) {
    stream->push_back(static_cast<uint8_t>(size >> (8 * i)));
    check ^= stream->back();
  }
  (*stream)[check_at] = check;
  stream->insert(stream->end(), body.begin(), body.end());
}

}  // namespace

std::vector<uint8_t> CompressRar5(const uint8_t* data, size_t size, uint64_t dictionary_bytes) {
  std::vector<uint8_t> stream;
  // head holds the newest position for each 20-bit hash. chain maps a position, masked to the
  // dictionary, to the previous one with the same hash. The mask requires dictionary_bytes to be a
  // power of two.
  std::vector<int64_t> head(size_t{1} << kHashBits, -1);
  const size_t chain_size = static_cast<size_t>(dictionary_bytes);
  std::vector<int64_t> chain(chain_size, -1);
  std::array<uint32_t, 4> repeat{};
  std::vector<Token> tokens;
  tokens.reserve(kTokensPerBlock);
  auto hash = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, data + at, 4);
    // This is a multiplicative hash of the 4 bytes at `at`, keeping the top kHashBits bits.
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](size_t at) {
    // Positions in the last 3 bytes are never hashed, because hash reads 4 bytes.
    if (at + 4 > size) return;
    const uint32_t h = hash(at);
    chain[at & (chain_size - 1)] = head[h];
    head[h] = static_cast<int64_t>(at);
  };
  auto match_length = [&](size_t at, size_t from, size_t limit) {
    size_t n = 0;
    while (n + 8 <= limit) {
      uint64_t a, b;
      std::memcpy(&a, data + at + n, 8);
      std::memcpy(&b, data + from + n, 8);
      // On a little-endian load, the lowest set bit of a ^ b lies in the first differing byte.
      if (a != b) return n + static_cast<size_t>(__builtin_ctzll(a ^ b) / 8);
      n += 8;
    }
    while (n < limit && data[at + n] == data[from + n]) ++n;
    return n;
  };
  size_t pos = 0;
  while (pos < size) {
    const size_t limit = std::min<size_t>(kMaxMatch, size - pos);
    size_t best = 0;
    uint32_t best_distance = 0;
    int best_repeat = -1;
    // Repeat distances are tried first, from a length of 2. A zero entry is still unused, and a
    // distance larger than pos would reach before the data.
    for (int r = 0; r < 4 && limit >= 2; ++r) {
      if (repeat[r] == 0 || repeat[r] > pos) continue;
      const size_t n = match_length(pos, pos - repeat[r], limit);
      if (n >= 2 && n > best) {
        best = n;
        best_distance = repeat[r];
        best_repeat = r;
      }
    }
    if (limit >= kMinMatch) {
      int64_t candidate = head[hash(pos)];
      for (unsigned depth = 0; depth < kChainDepth && candidate >= 0; ++depth) {
        const uint64_t distance = pos - static_cast<size_t>(candidate);
        // The chain runs from newer to older positions, so once one candidate is too far, every
        // later one is too.
        if (distance > dictionary_bytes - 1) break;
        const size_t n = match_length(pos, static_cast<size_t>(candidate), limit);
        // A new distance must pay for itself over a repeated one, and cover its length bonus.
        if (n >= kMinMatch && n >= 2 + Bonus(static_cast<uint32_t>(distance)) && n > best + 1) {
          best = n;
          best_distance = static_cast<uint32_t>(distance);
          best_repeat = -1;
        }
        candidate = chain[static_cast<size_t>(candidate) & (chain_size - 1)];
      }
    }
    if (best == 0) {
      // A literal is emitted when neither search found a match.
      tokens.push_back({0, data[pos], -1});
      insert(pos);
      ++pos;
    } else {
      tokens.push_back({static_cast<uint32_t>(best), best_distance, static_cast<int8_t>(best_repeat)});
      if (best_repeat >= 0) {
        // Reusing slot 2 of [10, 20, 30, 40] gives [30, 10, 20, 40]. A new distance shifts all
        // four down and drops the oldest.
        for (int i = best_repeat; i > 0; --i) repeat[i] = repeat[i - 1];
      } else {
        for (int i = 3; i > 0; --i) repeat[i] = repeat[i - 1];
      }
      repeat[0] = best_distance;
      // Every covered position is hashed, so later matches can start inside this one.
      for (size_t i = 0; i < best; ++i) insert(pos + i);
      pos += best;
    }
    // The block is written at the token limit or at the end of input, and only the final block is
    // flagged last.
    if (tokens.size() == kTokensPerBlock || pos == size) {
      WriteBlock(tokens, pos == size, &stream);
      tokens.clear();
    }
  }
  // Empty input still gets one empty last block.
  if (size == 0) WriteBlock(tokens, true, &stream);
  return stream;
}

}  // namespace orvelle::bench

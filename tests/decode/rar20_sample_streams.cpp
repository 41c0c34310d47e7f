/*
 * Builds test data and greedy-encodes it into RAR 2.0 streams through Rar20StreamWriter.
 * SampleData mixes a random block, words, runs and slices copied from that block. At each position
 * LzEncoder tries the four remembered distances, distances 1 to 4 and hashed earlier positions. It
 * then emits the longest match, a two-byte short match or a literal. It keeps a last-four-distance
 * ring and the last match, so a match can go as a repeat or an old-distance reference, and Use
 * carries this state into later solid entries.
 */
#include "rar20_sample_streams.h"

#include <algorithm>
#include <random>
#include <string>

namespace orvelle::engine::decode_test {

// The first 4096 bytes are random and remain the source for later copies. Each step then adds a
// word (14 in 20), a run of 30..329 equal bytes (2 in 20), one random byte (2 in 20), or up to 40
// bytes copied from the random block (2 in 20). The final resize cuts off the overshoot of the
// last step.
std::vector<uint8_t> SampleData(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> noise(4096);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  const std::array<std::string, 8> words = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon ",
                                            "zeta, ", "eta ", "theta. "};
  std::vector<uint8_t> data(noise.begin(), noise.end());
  while (data.size() < size) {
    const uint32_t pick = random() % 20;
    if (pick < 14) {
      const std::string& w = words[random() % words.size()];
      data.insert(data.end(), w.begin(), w.end());
    } else if (pick < 16) {
      data.insert(data.end(), 30 + random() % 300, static_cast<uint8_t>(random()));
    } else if (pick < 18) {
      data.push_back(static_cast<uint8_t>(random()));
    } else {
      const size_t at = random() % noise.size();
      data.insert(data.end(), noise.begin() + static_cast<ptrdiff_t>(at),
                  noise.begin() + static_cast<ptrdiff_t>(std::min(noise.size(), at + 40)));
    }
  }
  data.resize(size);
  return data;
}

void LzEncoder::Encode(const std::vector<uint8_t>& data, size_t from, size_t to, size_t table_switch_every) {
  for (size_t pos = from; pos < to;) {
    // symbols_ counts steps across every Encode call. With 5000, the 5000th, 10000th and later
    // steps first send new tables, flipping between the two complete tables so the deltas are not
    // all zero.
    if (table_switch_every != 0 && ++symbols_ % table_switch_every == 0) {
      writer_->NewTables();
      alternate_ = !alternate_;
      writer_->Tables(false, Rar20StreamWriter::CompleteLzLengths(alternate_));
    }
    size_t best_length = 0;
    uint32_t best_distance = 0;
    // Matches are capped at 200 bytes and at the end of the range, so no match runs into the next
    // entry.
    const size_t limit = std::min<size_t>(200, to - pos);
    for (uint32_t distance : Candidates(data, pos)) {
      if (distance == 0 || distance > pos) continue;
      size_t length = 0;
      while (length < limit && data[pos + length] == data[pos - distance + length]) ++length;
      if (length > best_length) {
        best_length = length;
        best_distance = distance;
      }
    }
    // A long match needs 3 bytes, 4 from distance 0x2000 and 5 from 0x40000, because the writer
    // shortens the stored length by one at each of those bounds. For example, distance 0x40000
    // with length 5 is stored as 3, which is slot 0.
    const size_t needed = 3 + (best_distance >= 0x2000) + (best_distance >= 0x40000);
    if (best_length >= needed) {
      EmitMatch(static_cast<uint32_t>(best_length), best_distance);
      pos += best_length;
      continue;
    }
    // Otherwise a 2-byte short match within 256 bytes is tried, then a literal.
    if (const uint32_t near = ShortMatchDistance(data, pos, to); near != 0) {
      writer_->ShortMatch(near);
      Remember(near, 2);
      pos += 2;
      continue;
    }
    writer_->Literal(data[pos]);
    ++pos;
  }
}

// The four last distances, distances 1..4, and the last four places the next three bytes were seen.
std::vector<uint32_t> LzEncoder::Candidates(const std::vector<uint8_t>& data, size_t pos) {
  // Unused history entries are 0, and Encode skips them.
  std::vector<uint32_t> candidates(history_.begin(), history_.end());
  for (uint32_t step = 1; step <= 4; ++step) candidates.push_back(step);
  if (pos + 3 <= data.size()) {
    const uint32_t key = uint32_t{data[pos]} << 16 | uint32_t{data[pos + 1]} << 8 | data[pos + 2];
    // The shift keeps the top 16 bits of the 32-bit product, which selects one of the 65536
    // buckets.
    std::array<uint32_t, 4>& seen = last_seen_[(key * 2654435761u) >> 16];
    for (uint32_t at_plus_one : seen) {
      // Bucket entries hold position + 1, so 0 marks an empty slot. Candidates farther back than 1
      // MiB, the dictionary size the tests use, are dropped.
      if (at_plus_one != 0 && pos - (at_plus_one - 1) <= (1u << 20)) {
        candidates.push_back(static_cast<uint32_t>(pos - (at_plus_one - 1)));
      }
    }
    // Rotating right drops the oldest position, and the current one goes in front.
    std::rotate(seen.rbegin(), seen.rbegin() + 1, seen.rend());
    seen[0] = static_cast<uint32_t>(pos + 1);
  }
  return candidates;
}

uint32_t LzEncoder::ShortMatchDistance(const std::vector<uint8_t>& data, size_t pos, size_t to) const {
  // Needs two bytes inside the range, and the nearest distance wins.
  if (pos + 2 > to) return 0;
  for (uint32_t d = 1; d <= 256 && d <= pos; ++d) {
    if (data[pos] == data[pos - d] && data[pos + 1] == data[pos + 1 - d]) return d;
  }
  return 0;
}

void LzEncoder::EmitMatch(uint32_t length, uint32_t distance) {
  // A match with the same distance and length as the last one, short matches included, is sent as
  // a repeat.
  if (distance == last_distance_ && length == last_length_) {
    writer_->RepeatLast();
  } else {
    // OldDistance shortens the length by one at 0x101, 0x2000 and 0x40000 and stores length - 2.
    // Distance 0x2000, for example, needs at least 4, and shorter matches fall back to a long
    // match.
    const size_t stored_min = 2 + (distance >= 0x101) + (distance >= 0x2000) + (distance >= 0x40000);
    int which = -1;
    for (unsigned k = 0; k < 4; ++k) {
      // k = 0 is the most recently remembered distance.
      if (history_[(index_ - 1 - k) & 3] == distance) {
        which = static_cast<int>(k);
        break;
      }
    }
    if (which >= 0 && length >= stored_min) {
      writer_->OldDistance(static_cast<unsigned>(which), length, distance);
    } else {
      writer_->LongMatch(length, distance);
    }
  }
  Remember(distance, length);
}

void LzEncoder::Remember(uint32_t distance, uint32_t length) {
  // A four-entry ring, indexed by index_ modulo 4.
  history_[index_++ & 3] = distance;
  last_distance_ = distance;
  last_length_ = length;
}

}  // namespace orvelle::engine::decode_test

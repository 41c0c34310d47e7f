#include "rar29_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <vector>

#include "bit_reader.h"
#include "huffman_table.h"
#include "ppmd_model.h"
#include "ppmd_range_decoder.h"
#include "rar29_filters.h"

namespace orvelle::engine {
namespace {

using rar29::FilterKind;

constexpr size_t kMainSymbols = 299;
constexpr size_t kDistanceSymbols = 60;
constexpr size_t kLowDistanceSymbols = 17;
constexpr size_t kLengthSymbols = 28;
constexpr size_t kTableLengths = kMainSymbols + kDistanceSymbols + kLowDistanceSymbols + kLengthSymbols;
constexpr size_t kPrecodeSymbols = 20;

constexpr std::array<uint8_t, 28> kLengthBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr std::array<uint8_t, 28> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                  2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr std::array<uint8_t, 60> kDistanceExtra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,
                                                    6,  7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13,
                                                    14, 14, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                                    16, 16, 16, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18};
constexpr std::array<uint32_t, 60> MakeDistanceBase() {
  std::array<uint32_t, 60> base{};
  uint32_t next = 0;
  for (size_t i = 0; i < base.size(); ++i) {
    base[i] = next;
    next += 1u << kDistanceExtra[i];
  }
  return base;
}
constexpr std::array<uint32_t, 60> kDistanceBase = MakeDistanceBase();
constexpr std::array<uint8_t, 8> kShortBase = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::array<uint8_t, 8> kShortExtra = {2, 2, 3, 4, 5, 6, 6, 6};

// Room kept free in the window beyond the bytes not yet handed out: more than the longest single copy
// (260 bytes in the LZ mode, 287 in the PPMd mode), so one step of decoding never overwrites them.
constexpr uint32_t kWindowSlack = 1024;
// The smallest window that holds a filter's largest block with that slack.
constexpr uint64_t kMinFilterWindow = 512 * 1024;
constexpr uint64_t kMaxDictionary = 4 * 1024 * 1024;
// The archiver never keeps more than a handful of filters pending; these bound what a hostile stream
// can make us hold.
constexpr size_t kMaxPendingFilters = 8192;
constexpr size_t kMaxPrograms = 1024;
constexpr uint32_t kMaxProgramBytes = 0x10000;
constexpr uint32_t kMaxFilterGlobalData = 0x2000 - 0x40;

uint64_t CeilPowerOfTwo(uint64_t value) {
  uint64_t result = 1;
  while (result < value) result <<= 1;
  return result;
}

// A filter's parameter block, read MSB-first from the bytes the stream carried with the filter.
class ParameterBits {
 public:
  ParameterBits(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t Read(unsigned count) {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
      uint32_t bit = 0;
      if (bit_pos_ < size_ * 8) {
        bit = (data_[bit_pos_ >> 3] >> (7 - (bit_pos_ & 7))) & 1u;
      } else {
        overrun_ = true;
      }
      ++bit_pos_;
      value = value << 1 | bit;
    }
    return value;
  }

  // The variable-length numbers of the filter format: a 2-bit selector, then 4, 8, 16 or 32 bits.
  uint32_t ReadNumber() {
    switch (Read(2)) {
      case 0:
        return Read(4);
      case 1: {
        const uint32_t value = Read(8);
        if (value >= 16) return value;
        return 0xFFFFFF00u | value << 4 | Read(4);
      }
      case 2:
        return Read(16);
      default:
        return Read(32);
    }
  }

  bool overrun() const { return overrun_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t bit_pos_ = 0;
  bool overrun_ = false;
};

class Rar29Decoder final : public RawDecoder {
 public:
  explicit Rar29Decoder(uint64_t window_size) : window_size_(window_size), window_mask_(window_size - 1) {}

  Status Allocate() {
    window_.reset(new (std::nothrow) uint8_t[window_size_ + kCopyPadding]);
    if (!window_) return ERAR_NO_MEMORY;
    return kOk;
  }

  Status BeginEntry(std::shared_ptr<ByteSource> packed, std::optional<uint64_t> unpacked_size, bool solid) override {
    try {
      if (!solid) {
        ResetStream();
      } else {
        if (!failure_.ok()) return ERAR_BAD_DATA;
        ConsumeTrailingEndMarker();
      }
      bits_ = BitReader(std::move(packed));
      filtered_left_ = 0;
      entry_start_ = pos_;
      out_pos_ = pos_;
      end_marker_ = false;
      if (unpacked_size && *unpacked_size >= kUnknownEnd - pos_) {
        Fail(ERAR_BAD_DATA);
        return ERAR_BAD_DATA;
      }
      entry_end_ = unpacked_size ? pos_ + *unpacked_size : kUnknownEnd;
      // A PPMd block's range coder cannot run on into another entry's bytes: it restarts there.
      if (!tables_ready_ || new_tables_next_ || ppm_mode_) need_tables_ = true;
      new_tables_next_ = false;
      return kOk;
    } catch (const std::bad_alloc&) {
      Fail(ERAR_NO_MEMORY);
      return Status(ERAR_NO_MEMORY);
    }
  }

  // Hands out what is decoded; after a failure, first the bytes decoded before it, then the failure.
  Result<size_t> Read(unsigned char* out, size_t n) override {
    try {
      size_t done = 0;
      while (done < n) {
        if (filtered_left_ > 0) {
          const uint64_t room = entry_end_ - out_pos_;
          const size_t take = static_cast<size_t>(std::min<uint64_t>({n - done, filtered_left_, room}));
          if (take == 0) {
            filtered_left_ = 0;  // the block reached past the entry's end; its tail is no output
            break;
          }
          std::memcpy(out + done, filtered_, take);
          filtered_ += take;
          filtered_left_ -= take;
          out_pos_ += take;
          done += take;
          continue;
        }
        if (out_pos_ >= entry_end_) break;
        uint64_t limit = std::min(pos_, entry_end_);
        if (!filters_.empty()) {
          if (filters_.front().start < out_pos_) {
            Fail(ERAR_BAD_DATA);  // a filter on bytes already handed out
            break;
          }
          limit = std::min(limit, filters_.front().start);
        }
        if (out_pos_ < limit) {
          const size_t take = static_cast<size_t>(std::min<uint64_t>(limit - out_pos_, n - done));
          CopyFromWindow(out_pos_, out + done, take);
          out_pos_ += take;
          done += take;
          continue;
        }
        if (!failure_.ok()) break;
        if (!filters_.empty() && out_pos_ == filters_.front().start) {
          Fail(RunFilters());
          continue;
        }
        if (end_marker_) {
          // The stream's end-of-file code came before the entry's known size was reached.
          Fail(ERAR_BAD_DATA);
          continue;
        }
        const uint64_t target = std::min(out_pos_ + window_size_ - kWindowSlack, entry_end_);
        Fail(DecodeUntil(target));
      }
      if (done == 0 && !failure_.ok()) return failure_;
      return done;
    } catch (const std::bad_alloc&) {
      Fail(ERAR_NO_MEMORY);
      return Status(ERAR_NO_MEMORY);
    }
  }

 private:
  static constexpr uint64_t kUnknownEnd = std::numeric_limits<uint64_t>::max();
  static constexpr size_t kCopyPadding = 16;

  struct Program {
    FilterKind kind = FilterKind::Unknown;
    uint32_t last_length = 0;
  };
  struct PendingFilter {
    FilterKind kind = FilterKind::Unknown;
    uint64_t start = 0;
    uint32_t length = 0;
    std::array<uint32_t, 7> registers{};
  };

  // Remembers the first failure: the stream cannot go on from there.
  void Fail(Status status) {
    if (!status.ok() && failure_.ok()) failure_ = status;
  }

  void ResetStream() {
    failure_ = kOk;
    pos_ = 0;
    out_pos_ = 0;
    tables_ready_ = false;
    need_tables_ = true;
    new_tables_next_ = false;
    ppm_mode_ = false;
    ppm_escape_ = 2;
    ppmd_.Reset();
    lengths_.fill(0);
    old_distances_.fill(0);
    last_distance_ = 0;
    last_length_ = 0;
    low_distance_repeats_ = 0;
    last_low_distance_ = 0;
    programs_.clear();
    filters_.clear();
    last_program_ = 0;
    filtered_left_ = 0;
  }

  // In a solid stream the entry before may end with the end-of-file code right after its last byte;
  // its flag says whether this entry starts with new tables, so it must be read before moving on.
  void ConsumeTrailingEndMarker() {
    // The PPMd model learns from every symbol the archiver coded, the escape that ended the entry
    // included; a solid entry after it decodes with the model only once those symbols are read too.
    if (ppm_mode_ && !end_marker_ && !need_tables_ && entry_end_ != kUnknownEnd && pos_ == entry_end_) {
      const Result<uint8_t> escape = PpmByte();
      if (!escape.ok() || *escape != ppm_escape_) return;
      const Result<uint8_t> code = PpmByte();
      if (!code.ok()) return;
      if (*code == 2) {
        new_tables_next_ = true;
        end_marker_ = true;
      } else if (*code == 0 && !ReadTables().ok()) {
        need_tables_ = true;
      }
      return;
    }
    if (end_marker_ || ppm_mode_ || need_tables_ || !tables_ready_) return;
    if (entry_end_ == kUnknownEnd || pos_ != entry_end_) return;
    for (int guard = 0; guard < 4; ++guard) {
      if (bits_.Position() >= bits_.InputBits()) return;
      BitReader probe = bits_;
      const Result<unsigned> symbol = main_.Decode(probe);
      if (!symbol.ok() || *symbol != 256) return;
      if (probe.PastEnd()) return;
      bits_ = probe;
      if (bits_.Read(1) == 0) {
        new_tables_next_ = bits_.Read(1) != 0;
        end_marker_ = true;
        return;
      }
      if (!ReadTables().ok() || ppm_mode_) {
        need_tables_ = true;
        return;
      }
    }
  }

  void CopyFromWindow(uint64_t from, unsigned char* out, size_t count) {
    const size_t at = static_cast<size_t>(from & window_mask_);
    const size_t first = std::min<size_t>(count, window_size_ - at);
    std::memcpy(out, window_.get() + at, first);
    if (first < count) std::memcpy(out + first, window_.get(), count - first);
  }

  // ---- Tables ----------------------------------------------------------------------------------

  Status ReadTables() {
    bits_.AlignToByte();
    if (bits_.Read(1) != 0) return StartPpmBlock();
    ppm_mode_ = false;
    low_distance_repeats_ = 0;
    last_low_distance_ = 0;
    if (bits_.Read(1) == 0) lengths_.fill(0);

    std::array<uint8_t, kPrecodeSymbols> pre_lengths{};
    for (size_t i = 0; i < kPrecodeSymbols;) {
      const auto length = static_cast<uint8_t>(bits_.Read(4));
      if (length == 15) {
        const uint32_t zeros = bits_.Read(4);
        if (zeros == 0) {
          pre_lengths[i++] = 15;
        } else {
          for (uint32_t j = 0; j < zeros + 2 && i < kPrecodeSymbols; ++j) pre_lengths[i++] = 0;
        }
      } else {
        pre_lengths[i++] = length;
      }
    }
    HuffmanTable precode;
    if (!precode.Build(pre_lengths.data(), pre_lengths.size())) return ERAR_BAD_DATA;

    for (size_t i = 0; i < kTableLengths;) {
      const Result<unsigned> decoded_symbol = precode.Decode(bits_);
      if (!decoded_symbol.ok() || bits_.PastEnd()) return ERAR_BAD_DATA;
      const int symbol = static_cast<int>(*decoded_symbol);
      if (symbol < 16) {
        lengths_[i] = static_cast<uint8_t>((lengths_[i] + symbol) & 0xF);
        ++i;
      } else if (symbol < 18) {
        if (i == 0) return ERAR_BAD_DATA;
        const uint32_t count = symbol == 16 ? bits_.Read(3) + 3 : bits_.Read(7) + 11;
        for (uint32_t j = 0; j < count && i < kTableLengths; ++j, ++i) lengths_[i] = lengths_[i - 1];
      } else {
        const uint32_t count = symbol == 18 ? bits_.Read(3) + 3 : bits_.Read(7) + 11;
        for (uint32_t j = 0; j < count && i < kTableLengths; ++j) lengths_[i++] = 0;
      }
    }
    tables_ready_ = false;
    const uint8_t* at = lengths_.data();
    if (!main_.Build(at, kMainSymbols)) return ERAR_BAD_DATA;
    at += kMainSymbols;
    if (!distance_.Build(at, kDistanceSymbols)) return ERAR_BAD_DATA;
    at += kDistanceSymbols;
    if (!low_distance_.Build(at, kLowDistanceSymbols)) return ERAR_BAD_DATA;
    at += kLowDistanceSymbols;
    if (!length_.Build(at, kLengthSymbols)) return ERAR_BAD_DATA;
    if (bits_.PastEnd()) return ERAR_BAD_DATA;
    tables_ready_ = true;
    return kOk;
  }

  Status StartPpmBlock() {
    const uint32_t flags = bits_.Read(7);
    uint32_t memory_mb = 0;
    if (flags & 0x20) memory_mb = bits_.Read(8) + 1;
    if (flags & 0x40) ppm_escape_ = static_cast<int>(bits_.Read(8));
    if (bits_.PastEnd()) return ERAR_BAD_DATA;
    if (flags & 0x20) {
      unsigned max_order = (flags & 0x1F) + 1;
      if (max_order > 16) max_order = 16 + (max_order - 16) * 3;
      if (max_order == 1) return ERAR_BAD_DATA;
      if (!ppmd_.Start(memory_mb << 20, max_order)) return ERAR_NO_MEMORY;
    } else if (!ppmd_.started()) {
      return ERAR_BAD_DATA;
    }
    coder_.Init(&bits_);
    ppm_mode_ = true;
    // The LZ tables stay as they were: a later LZ block may keep them.
    return kOk;
  }

  // ---- Decoding ---------------------------------------------------------------------------------

  // Decodes until pos_ reaches target or the entry's end-of-file code.
  Status DecodeUntil(uint64_t target) {
    if (need_tables_) {
      need_tables_ = false;
      ORVELLE_RETURN_IF_ERROR(ReadTables());
    }
    while (pos_ < target && !end_marker_) {
      Status status = ppm_mode_ ? DecodePpm(target) : DecodeLz(target);
      ORVELLE_RETURN_IF_ERROR(status);
      if (!bits_.status().ok()) return bits_.status();
      if (bits_.PastEnd()) return ERAR_BAD_DATA;
    }
    return kOk;
  }

  void PutByte(uint8_t byte) {
    window_[pos_ & window_mask_] = byte;
    ++pos_;
  }

  Status CopyMatch(uint32_t distance, uint32_t length) {
    if (distance == 0 || distance > pos_ || distance > window_size_) return ERAR_BAD_DATA;
    uint8_t* window = window_.get();
    const size_t dst = static_cast<size_t>(pos_ & window_mask_);
    const size_t src = static_cast<size_t>((pos_ - distance) & window_mask_);
    pos_ += length;
    if (dst + length <= window_size_ && src + length <= window_size_ && distance <= window_size_ - kCopyPadding) {
      uint8_t* d = window + dst;
      const uint8_t* s = window + src;
      if (distance >= 8) {
        // Whole 8-byte steps: each reads bytes at least 8 behind what it writes, so overlap is safe;
        // the last step may write up to 7 bytes past the match (into the padding or onto bytes older
        // than any distance can reach and already handed out), which are rewritten before they count.
        for (uint32_t i = 0; i < length; i += 8) std::memcpy(d + i, s + i, 8);
      } else if (distance == 1) {
        std::memset(d, *s, length);
      } else {
        // A short repeating pattern: lay down one period of at least 8 bytes, then copy 8-byte steps
        // from that period back, which never overlap.
        const uint32_t period = distance * ((8 + distance - 1) / distance);
        uint32_t i = 0;
        for (; i < length && i < period; ++i) d[i] = s[i];
        for (; i < length; i += 8) std::memcpy(d + i, d + i - period, 8);
      }
      return kOk;
    }
    for (uint32_t i = 0; i < length; ++i) {
      window[(dst + i) & window_mask_] = window[(src + i) & window_mask_];
    }
    return kOk;
  }

  Status DecodeLz(uint64_t target) {
    if (!tables_ready_) return ERAR_BAD_DATA;
    const uint64_t input_bits = bits_.InputBits();
    while (pos_ < target) {
      if (bits_.Position() > input_bits) return ERAR_BAD_DATA;
      const Result<unsigned> decoded_symbol = main_.Decode(bits_);
      if (!decoded_symbol.ok()) return ERAR_BAD_DATA;
      const int symbol = static_cast<int>(*decoded_symbol);
      if (symbol < 256) {
        PutByte(static_cast<uint8_t>(symbol));
        continue;
      }
      uint32_t distance = 0;
      uint32_t length = 0;
      if (symbol >= 271) {
        const auto slot = static_cast<size_t>(symbol - 271);
        length = kLengthBase[slot] + 3u + bits_.Read(kLengthExtra[slot]);
        const Result<unsigned> decoded_distance_slot = distance_.Decode(bits_);
        if (!decoded_distance_slot.ok()) return ERAR_BAD_DATA;
        const int distance_slot = static_cast<int>(*decoded_distance_slot);
        const auto ds = static_cast<size_t>(distance_slot);
        distance = kDistanceBase[ds] + 1;
        const unsigned extra = kDistanceExtra[ds];
        if (ds > 9) {
          if (extra > 4) distance += bits_.Read(extra - 4) << 4;
          if (low_distance_repeats_ > 0) {
            --low_distance_repeats_;
            distance += last_low_distance_;
          } else {
            const Result<unsigned> decoded_low = low_distance_.Decode(bits_);
            if (!decoded_low.ok()) return ERAR_BAD_DATA;
            const int low = static_cast<int>(*decoded_low);
            if (low == 16) {
              low_distance_repeats_ = 15;
              distance += last_low_distance_;
            } else {
              distance += static_cast<uint32_t>(low);
              last_low_distance_ = static_cast<uint32_t>(low);
            }
          }
        } else {
          distance += bits_.Read(extra);
        }
        if (distance >= 0x2000) ++length;
        if (distance >= 0x40000) ++length;
        PushDistance(distance);
      } else if (symbol == 256) {
        if (bits_.Read(1) != 0) {
          ORVELLE_RETURN_IF_ERROR(ReadTables());
          if (ppm_mode_) return kOk;
          continue;
        }
        new_tables_next_ = bits_.Read(1) != 0;
        MarkEndOfEntry();
        return kOk;
      } else if (symbol == 257) {
        ORVELLE_RETURN_IF_ERROR(ReadFilter(false));
        continue;
      } else if (symbol == 258) {
        if (last_length_ == 0) continue;
        distance = last_distance_;
        length = last_length_;
      } else if (symbol <= 262) {
        const auto index = static_cast<size_t>(symbol - 259);
        distance = old_distances_[index];
        const Result<unsigned> decoded_slot = length_.Decode(bits_);
        if (!decoded_slot.ok()) return ERAR_BAD_DATA;
        const int slot = static_cast<int>(*decoded_slot);
        const auto ls = static_cast<size_t>(slot);
        length = kLengthBase[ls] + 2u + bits_.Read(kLengthExtra[ls]);
        for (size_t i = index; i > 0; --i) old_distances_[i] = old_distances_[i - 1];
        old_distances_[0] = distance;
      } else {
        const auto slot = static_cast<size_t>(symbol - 263);
        distance = kShortBase[slot] + 1u + bits_.Read(kShortExtra[slot]);
        length = 2;
        PushDistance(distance);
      }
      last_distance_ = distance;
      last_length_ = length;
      ORVELLE_RETURN_IF_ERROR(CopyMatch(distance, length));
    }
    return kOk;
  }

  void PushDistance(uint32_t distance) {
    old_distances_[3] = old_distances_[2];
    old_distances_[2] = old_distances_[1];
    old_distances_[1] = old_distances_[0];
    old_distances_[0] = distance;
  }

  void MarkEndOfEntry() {
    end_marker_ = true;
    if (entry_end_ == kUnknownEnd) entry_end_ = pos_;
  }

  Result<uint8_t> PpmByte() {
    Result<uint8_t> symbol = ppmd_.DecodeSymbol(coder_);
    if (coder_.failed()) return Status(ERAR_BAD_DATA);
    return symbol;
  }

  Status DecodePpm(uint64_t target) {
    while (pos_ < target) {
      if (bits_.PastEnd()) return ERAR_BAD_DATA;
      const Result<uint8_t> symbol = PpmByte();
      if (!symbol.ok()) return symbol.status();
      if (*symbol != ppm_escape_) {
        PutByte(*symbol);
        continue;
      }
      const Result<uint8_t> code = PpmByte();
      if (!code.ok()) return code.status();
      switch (*code) {
        case 0:
          ORVELLE_RETURN_IF_ERROR(ReadTables());
          if (!ppm_mode_) return kOk;
          break;
        case 2:
          new_tables_next_ = true;  // the next entry restarts the range coder on its own bytes
          MarkEndOfEntry();
          return kOk;
        case 3:
          ORVELLE_RETURN_IF_ERROR(ReadFilter(true));
          break;
        case 4: {
          uint32_t distance = 0;
          for (int i = 0; i < 3; ++i) {
            const Result<uint8_t> byte = PpmByte();
            if (!byte.ok()) return byte.status();
            distance = distance << 8 | *byte;
          }
          const Result<uint8_t> length = PpmByte();
          if (!length.ok()) return length.status();
          ORVELLE_RETURN_IF_ERROR(CopyMatch(distance + 2, uint32_t{*length} + 32));
          break;
        }
        case 5: {
          const Result<uint8_t> length = PpmByte();
          if (!length.ok()) return length.status();
          ORVELLE_RETURN_IF_ERROR(CopyMatch(1, uint32_t{*length} + 4));
          break;
        }
        default:
          PutByte(*symbol);
          break;
      }
    }
    return kOk;
  }

  // ---- Filters ----------------------------------------------------------------------------------

  Result<uint8_t> FilterByte(bool from_ppm) {
    if (from_ppm) return PpmByte();
    return static_cast<uint8_t>(bits_.Read(8));
  }

  Status ReadFilter(bool from_ppm) {
    const Result<uint8_t> flags = FilterByte(from_ppm);
    if (!flags.ok()) return flags.status();
    uint32_t size = (*flags & 7u) + 1;
    if (size == 7) {
      const Result<uint8_t> extra = FilterByte(from_ppm);
      if (!extra.ok()) return extra.status();
      size = uint32_t{*extra} + 7;
    } else if (size == 8) {
      const Result<uint8_t> high = FilterByte(from_ppm);
      const Result<uint8_t> low = FilterByte(from_ppm);
      if (!high.ok() || !low.ok()) return ERAR_BAD_DATA;
      size = uint32_t{*high} << 8 | *low;
    }
    filter_bytes_.resize(size);
    for (uint32_t i = 0; i < size; ++i) {
      const Result<uint8_t> byte = FilterByte(from_ppm);
      if (!byte.ok()) return byte.status();
      filter_bytes_[i] = *byte;
    }
    if (bits_.PastEnd()) return ERAR_BAD_DATA;
    return ParseFilter(*flags);
  }

  Status ParseFilter(uint32_t flags) {
    ParameterBits in(filter_bytes_.data(), filter_bytes_.size());
    size_t number = last_program_;
    if (flags & 0x80) {
      number = in.ReadNumber();
      if (number == 0) {
        // Number 0 starts the list of programs afresh and drops every pending filter.
        programs_.clear();
        filters_.clear();
      } else {
        --number;
      }
      if (number > programs_.size() || number >= kMaxPrograms) return ERAR_BAD_DATA;
      last_program_ = number;
    }
    const bool is_new = number == programs_.size();

    PendingFilter filter;
    filter.start = pos_ + in.ReadNumber();
    if (flags & 0x40) filter.start += 258;
    if (flags & 0x20) {
      filter.length = in.ReadNumber();
    } else {
      filter.length = is_new ? 0 : programs_[number].last_length;
    }
    filter.registers[3] = 0x3C000;
    filter.registers[4] = filter.length;
    if (flags & 0x10) {
      const uint32_t mask = in.Read(7);
      for (size_t i = 0; i < 7; ++i) {
        if (mask & (1u << i)) filter.registers[i] = in.ReadNumber();
      }
    }
    if (is_new) {
      const uint32_t code_size = in.ReadNumber();
      if (code_size == 0 || code_size > kMaxProgramBytes) return ERAR_BAD_DATA;
      std::vector<uint8_t> code(code_size);
      for (uint32_t i = 0; i < code_size; ++i) code[i] = static_cast<uint8_t>(in.Read(8));
      if (in.overrun()) return ERAR_BAD_DATA;
      const FilterKind kind = rar29::IdentifyFilterProgram(code.data(), code.size());
      // A program that is none of the archiver's standard filters would need a virtual machine; we
      // never run code that came with an archive.
      if (kind == FilterKind::Unknown) return ERAR_BAD_DATA;
      programs_.push_back(Program{kind, 0});
    }
    programs_[number].last_length = filter.length;
    filter.kind = programs_[number].kind;
    if (flags & 0x08) {
      // The standard filters take their parameters from the registers; their global data is skipped.
      const uint32_t data_size = in.ReadNumber();
      if (data_size > kMaxFilterGlobalData) return ERAR_BAD_DATA;
      for (uint32_t i = 0; i < data_size; ++i) in.Read(8);
    }
    if (in.overrun()) return ERAR_BAD_DATA;
    if (filters_.size() >= kMaxPendingFilters) return ERAR_BAD_DATA;
    filters_.push_back(filter);
    return kOk;
  }

  // Runs the first pending filter (and those chained onto the same block) once output reached its start.
  Status RunFilters() {
    const PendingFilter first = filters_.front();
    const uint32_t length = first.length;
    if (length > rar29::kFilterMaxBlock || length > window_size_ - kWindowSlack) return ERAR_BAD_DATA;
    const uint64_t end = first.start + length;
    if (pos_ < end) {
      ORVELLE_RETURN_IF_ERROR(DecodeUntil(end));
      // Decoding may have dropped the filter (a program list restart) or ended the entry early.
      if (filters_.empty() || filters_.front().start != first.start) return ERAR_BAD_DATA;
      if (pos_ < end) return ERAR_BAD_DATA;
    }
    if (filter_memory_.empty()) filter_memory_.resize(size_t{2} * rar29::kFilterMaxBlock + kCopyPadding);
    uint8_t* data = filter_memory_.data();
    uint8_t* scratch = data + rar29::kFilterMaxBlock;
    CopyFromWindow(first.start, data, length);
    uint8_t* result = nullptr;
    while (!filters_.empty()) {
      const PendingFilter& filter = filters_.front();
      if (result != nullptr && (filter.start != first.start || filter.length != length)) break;
      // The standard programs work on the length in their register R4; they never change it.
      if (filter.registers[4] != length) return ERAR_BAD_DATA;
      rar29::FilterParams params;
      params.kind = filter.kind;
      params.length = length;
      params.file_offset = filter.start - entry_start_;
      params.r0 = filter.registers[0];
      params.r1 = filter.registers[1];
      Result<uint8_t*> output = rar29::RunFilter(params, data, scratch);
      if (!output.ok()) return output.status();
      result = *output;
      if (result == scratch) std::swap(data, scratch);
      filters_.pop_front();
    }
    if (!filters_.empty() && filters_.front().start < end) return ERAR_BAD_DATA;
    filtered_ = data;
    filtered_left_ = length;
    return kOk;
  }

  // The window: a power of two, indexed by stream position.
  std::unique_ptr<uint8_t[]> window_;
  uint64_t window_size_;
  uint64_t window_mask_;
  uint64_t pos_ = 0;      // stream bytes decoded into the window
  uint64_t out_pos_ = 0;  // stream bytes handed out (or consumed by a filter run)
  uint64_t entry_start_ = 0;
  uint64_t entry_end_ = 0;  // kUnknownEnd until the end-of-file code when the size is unknown
  bool end_marker_ = false;
  Status failure_;  // the first failure of the stream; no decoding after it

  BitReader bits_;
  bool need_tables_ = true;
  bool tables_ready_ = false;
  bool new_tables_next_ = false;

  // LZ mode.
  std::array<uint8_t, kTableLengths> lengths_{};
  HuffmanTable main_;
  HuffmanTable distance_;
  HuffmanTable low_distance_;
  HuffmanTable length_;
  std::array<uint32_t, 4> old_distances_{};
  uint32_t last_distance_ = 0;
  uint32_t last_length_ = 0;
  uint32_t low_distance_repeats_ = 0;
  uint32_t last_low_distance_ = 0;

  // PPMd mode.
  bool ppm_mode_ = false;
  int ppm_escape_ = 2;
  rar29::PpmdModel ppmd_;
  rar29::PpmdRangeDecoder coder_;

  // Filters.
  std::vector<Program> programs_;
  std::deque<PendingFilter> filters_;
  size_t last_program_ = 0;
  std::vector<uint8_t> filter_bytes_;
  std::vector<uint8_t> filter_memory_;
  const uint8_t* filtered_ = nullptr;
  uint64_t filtered_left_ = 0;
};

}  // namespace

Result<std::unique_ptr<RawDecoder>> CreateRar29Decoder(const DecoderSettings& settings) {
  uint64_t window = CeilPowerOfTwo(std::clamp<uint64_t>(settings.dictionary_bytes, 64 * 1024, kMaxDictionary));
  window = std::max(window, kMinFilterWindow);
  if (settings.stream_unpacked_bytes) {
    // A stream never reaches further back than its own start: a window beyond its size is waste.
    const uint64_t needed = CeilPowerOfTwo(std::max<uint64_t>(*settings.stream_unpacked_bytes + kWindowSlack, 4096));
    window = std::min(window, needed);
  }
  try {
    auto decoder = std::make_unique<Rar29Decoder>(window);
    ORVELLE_RETURN_IF_ERROR(decoder->Allocate());
    return std::unique_ptr<RawDecoder>(std::move(decoder));
  } catch (const std::bad_alloc&) {
    return Status(ERAR_NO_MEMORY);
  }
}

}  // namespace orvelle::engine

#include "rar50_decoder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <vector>

#include "rar50_bit_input.h"
#include "rar50_code_table.h"
#include "rar50_filters.h"

namespace orvelle::engine {
namespace {

using rar50::BitCursor;
using rar50::CodeTable;
using rar50::FilterType;

constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

// Symbols of the tables each block may carry.
constexpr size_t kLevelSymbols = 20;
constexpr size_t kMainSymbols = 306;
constexpr size_t kDistanceSymbols = 64;
constexpr size_t kExtendedDistanceSymbols = 80;  // RAR 7: distances past 4 GiB
constexpr size_t kLowDistanceSymbols = 16;
constexpr size_t kLengthSymbols = 44;
constexpr size_t kMaxCodeLengths = kMainSymbols + kExtendedDistanceSymbols + kLowDistanceSymbols + kLengthSymbols;

// The longest match one symbol writes: length slot 43 with all its extra bits, plus the bonus of a far
// distance.
constexpr uint64_t kMaxMatch = 4100;
// Bytes a match may write ahead of its end: the copy loop moves 16 bytes at a time.
constexpr uint64_t kCopyOverrun = 16;
// Room between the newest byte and the oldest one a distance or the reader still needs. The window is
// this much larger than the dictionary, so a match's copy strides never clobber a byte a later
// distance of up to the dictionary size reads, nor one not yet handed out.
constexpr uint64_t kWriteMargin = kMaxMatch + 256;
// Bytes after the window's end that a copy stride touching the end may read or write.
constexpr size_t kWindowSlack = 64;
constexpr uint64_t kMinDictionary = 128 * 1024;
// More pending filters than this is damaged data; it bounds their memory.
constexpr size_t kMaxPendingFilters = 8192;
// How far ahead of the reader one decoding run goes, so small reads do not pay for a run each.
constexpr uint64_t kDecodeBatch = 1 << 20;

static_assert(kMaxMatch + kCopyOverrun < kWriteMargin);

// The window's memory, mapped rather than allocated so that a large window can ask for huge pages:
// filling a 32 MiB window page by page costs thousands of page faults, which on a virtual machine
// weigh as much as a good part of the decoding.
class WindowMemory {
 public:
  WindowMemory() = default;
  WindowMemory(const WindowMemory&) = delete;
  WindowMemory& operator=(const WindowMemory&) = delete;
  ~WindowMemory() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  // False when the memory cannot be had. Left untouched: pages come as the output fills them.
  bool Allocate(size_t size) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
    if (size >= (size_t{2} << 20)) madvise(data, size, MADV_HUGEPAGE);
#endif
    data_ = static_cast<uint8_t*>(data);
    size_ = size;
    return true;
  }
  uint8_t* get() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

struct PendingFilter {
  uint64_t start = 0;  // stream position of the first byte it covers
  uint32_t length = 0;
  FilterType type = FilterType::Delta;
  uint8_t channels = 0;  // delta only
};

class Rar50Decoder final : public RawDecoder {
 public:
  Rar50Decoder(bool extended_distances, uint64_t dictionary, uint64_t window_size, bool wraps,
               uint64_t stream_limit, std::unique_ptr<WindowMemory> window)
      : distance_symbols_(extended_distances ? kExtendedDistanceSymbols : kDistanceSymbols),
        dictionary_(dictionary),
        window_size_(window_size),
        wraps_(wraps),
        stream_limit_(stream_limit),
        window_(std::move(window)) {}

  Status BeginEntry(std::shared_ptr<ByteSource> packed, std::optional<uint64_t> unpacked_size,
                    bool solid) override;
  Result<size_t> Read(unsigned char* out, size_t n) override;

 private:
  void ResetStream();
  Status Fail(Status status) {
    failure_ = status;
    return status;
  }
  Status Drain();
  Status ReadExact(uint64_t offset, void* buffer, size_t n);
  Status NextBlock();
  Status ReadTables();
  Status Decode(uint64_t target);
  Status DecodeSymbols(uint64_t target);
  Status ReadFilter(uint64_t position);
  void ApplyFilter();
  void CopyFromWindow(uint64_t position, uint8_t* out, size_t n) const;

  // Fixed for the decoder's life.
  const size_t distance_symbols_;
  const uint64_t dictionary_;   // the farthest distance a match may reach
  const uint64_t window_size_;  // bytes of window_, the dictionary and kWriteMargin, or the whole stream
  const bool wraps_;            // false when the window holds the whole stream
  const uint64_t stream_limit_;  // the stream's declared unpacked bytes, or kUnlimited
  std::unique_ptr<WindowMemory> window_;

  // The stream: what a solid entry carries over.
  uint64_t pos_ = 0;       // bytes decoded since the stream began
  uint64_t wpos_ = 0;      // pos_ within the window
  std::array<uint64_t, 4> repeat_{};
  uint64_t last_length_ = 0;
  CodeTable main_;
  CodeTable distance_;
  CodeTable low_distance_;
  CodeTable length_;
  bool tables_ready_ = false;
  Status failure_;

  // The entry.
  bool active_ = false;
  std::shared_ptr<ByteSource> source_;
  uint64_t source_size_ = 0;
  uint64_t source_pos_ = 0;
  uint64_t entry_start_ = 0;
  uint64_t entry_end_ = 0;   // kUnlimited until an entry of unknown size ends
  bool size_known_ = false;
  uint64_t hard_end_ = 0;    // writing past this is damaged data
  uint64_t out_pos_ = 0;     // the next stream position to hand out

  // The block being decoded.
  std::vector<uint8_t> block_;
  BitCursor cursor_;
  uint64_t block_end_ = 0;  // bits of the block
  bool in_block_ = false;
  bool last_block_ = false;
  bool stream_done_ = false;

  // Filters.
  std::deque<PendingFilter> filters_;
  uint64_t filters_end_ = 0;  // where the last declared filter ends: the next may not start before
  std::vector<uint8_t> filter_in_;
  std::vector<uint8_t> filtered_;
  size_t filtered_pos_ = 0;
  size_t filtered_len_ = 0;
};

void Rar50Decoder::ResetStream() {
  pos_ = 0;
  wpos_ = 0;
  repeat_.fill(0);
  last_length_ = 0;
  tables_ready_ = false;
  failure_ = kOk;
}

Status Rar50Decoder::Drain() {
  std::vector<unsigned char> scratch(64 * 1024);
  for (;;) {
    Result<size_t> got = Read(scratch.data(), scratch.size());
    if (!got.ok()) return got.status();
    if (*got == 0) return kOk;
  }
}

Status Rar50Decoder::BeginEntry(std::shared_ptr<ByteSource> packed, std::optional<uint64_t> unpacked_size,
                                bool solid) {
  try {
    if (!solid) {
      ResetStream();
    } else {
      if (!failure_.ok()) return ERAR_BAD_DATA;
      // The window must hold the previous entry's whole output before the next one refers to it.
      if (active_ && Drain() != kOk) return Fail(ERAR_BAD_DATA);
    }
    source_ = std::move(packed);
    source_size_ = source_ ? source_->Size() : 0;
    source_pos_ = 0;
    in_block_ = false;
    last_block_ = false;
    stream_done_ = false;
    filters_.clear();
    filters_end_ = pos_;
    filtered_pos_ = 0;
    filtered_len_ = 0;
    entry_start_ = pos_;
    out_pos_ = pos_;
    size_known_ = unpacked_size.has_value();
    entry_end_ = size_known_ && *unpacked_size <= kUnlimited - pos_ ? pos_ + *unpacked_size : kUnlimited;
    hard_end_ = std::min(entry_end_, stream_limit_);
    active_ = true;
    return kOk;
  } catch (const std::bad_alloc&) {
    return Fail(ERAR_NO_MEMORY);
  }
}

Status Rar50Decoder::ReadExact(uint64_t offset, void* buffer, size_t n) {
  if (n == 0) return kOk;
  if (!source_ || offset > source_size_ || n > source_size_ - offset) return ERAR_BAD_DATA;
  auto* to = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    Result<size_t> got = source_->ReadAt(offset, to, n);
    if (!got.ok()) return got.status();
    if (*got == 0) return ERAR_BAD_DATA;  // the source is shorter than it said
    to += *got;
    offset += *got;
    n -= *got;
  }
  return kOk;
}

Status Rar50Decoder::NextBlock() {
  // Flags (bits 0-2: valid bits in the last byte less one, 3-4: size bytes less one, 6: last block,
  // 7: tables follow), a check byte, then the block's byte count in 1-3 bytes, little-endian.
  uint8_t head[5] = {};
  ORVELLE_RETURN_IF_ERROR(ReadExact(source_pos_, head, 2));
  const uint8_t flags = head[0];
  const unsigned size_bytes = ((flags >> 3) & 3) + 1;
  if (size_bytes == 4) return ERAR_BAD_DATA;
  ORVELLE_RETURN_IF_ERROR(ReadExact(source_pos_ + 2, head + 2, size_bytes));
  uint8_t check = 0x5A ^ flags;
  uint64_t block_size = 0;
  for (unsigned i = 0; i < size_bytes; ++i) {
    block_size |= uint64_t{head[2 + i]} << (8 * i);
    check ^= head[2 + i];
  }
  if (check != head[1]) return ERAR_BAD_DATA;
  source_pos_ += 2 + size_bytes;
  // Never more memory than the entry's packed bytes can fill.
  if (block_size > source_size_ - source_pos_) return ERAR_BAD_DATA;
  const size_t need = static_cast<size_t>(block_size) + rar50::kInputPadding;
  if (block_.size() < need) block_.resize(need);
  std::memset(block_.data() + block_size, 0, rar50::kInputPadding);
  ORVELLE_RETURN_IF_ERROR(ReadExact(source_pos_, block_.data(), static_cast<size_t>(block_size)));
  source_pos_ += block_size;
  cursor_ = BitCursor(block_.data());
  block_end_ = block_size == 0 ? 0 : (block_size - 1) * 8 + (flags & 7) + 1;
  last_block_ = (flags & 0x40) != 0;
  in_block_ = true;
  if (flags & 0x80) return ReadTables();
  return tables_ready_ ? kOk : ERAR_BAD_DATA;
}

Status Rar50Decoder::ReadTables() {
  tables_ready_ = false;
  BitCursor& in = cursor_;
  // The code lengths of the 20-symbol level code, 4 bits each; 15 escapes a run of zeros (or 15 itself).
  std::array<uint8_t, kLevelSymbols> level_lengths{};
  for (size_t i = 0; i < kLevelSymbols;) {
    const uint8_t value = static_cast<uint8_t>(in.Read(4));
    if (value != 15) {
      level_lengths[i++] = value;
      continue;
    }
    const unsigned zeros = in.Read(4);
    if (zeros == 0) {
      level_lengths[i++] = 15;
    } else {
      for (unsigned k = 0; k < zeros + 2 && i < kLevelSymbols; ++k) level_lengths[i++] = 0;
    }
  }
  CodeTable level;
  if (in.bit() > block_end_ || !level.Build(level_lengths.data(), kLevelSymbols)) return ERAR_BAD_DATA;

  // The lengths of the four tables in one run, coded with the level code: 0-15 a length, 16/17 repeat
  // the previous one, 18/19 a run of zeros.
  const size_t total = kMainSymbols + distance_symbols_ + kLowDistanceSymbols + kLengthSymbols;
  std::array<uint8_t, kMaxCodeLengths> lengths{};
  for (size_t i = 0; i < total;) {
    if (in.bit() > block_end_) return ERAR_BAD_DATA;
    Result<unsigned> decoded = level.Decode(in);
    if (!decoded.ok()) return decoded.status();
    const unsigned symbol = *decoded;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    const bool short_run = symbol == 16 || symbol == 18;
    const size_t run = short_run ? 3 + in.Read(3) : 11 + in.Read(7);
    uint8_t value = 0;
    if (symbol < 18) {
      if (i == 0) return ERAR_BAD_DATA;  // nothing to repeat
      value = lengths[i - 1];
    }
    for (size_t k = 0; k < run && i < total; ++k) lengths[i++] = value;
  }
  if (in.bit() > block_end_) return ERAR_BAD_DATA;
  const uint8_t* at = lengths.data();
  if (!main_.Build(at, kMainSymbols)) return ERAR_BAD_DATA;
  at += kMainSymbols;
  if (!distance_.Build(at, distance_symbols_)) return ERAR_BAD_DATA;
  at += distance_symbols_;
  if (!low_distance_.Build(at, kLowDistanceSymbols)) return ERAR_BAD_DATA;
  at += kLowDistanceSymbols;
  if (!length_.Build(at, kLengthSymbols)) return ERAR_BAD_DATA;
  tables_ready_ = true;
  return kOk;
}

Status Rar50Decoder::Decode(uint64_t target) {
  while (pos_ < target) {
    if (!in_block_ || cursor_.bit() >= block_end_) {
      if (in_block_) {
        // A symbol that reads past its block's end is damage, not a symbol of the next block.
        if (cursor_.bit() > block_end_) return ERAR_BAD_DATA;
        if (last_block_) {
          stream_done_ = true;
          return kOk;
        }
      }
      ORVELLE_RETURN_IF_ERROR(NextBlock());
      continue;
    }
    ORVELLE_RETURN_IF_ERROR(DecodeSymbols(target));
  }
  // The symbol that reached the target may have been the stream's last: an entry of unknown size that
  // fills the stream's declared size must still see its end.
  if (in_block_ && last_block_ && cursor_.bit() == block_end_) stream_done_ = true;
  return kOk;
}

// A match length from its slot: slots 0-7 are lengths 2-9, each later group of four doubles the step
// and adds one extra bit.
inline uint64_t DecodeLength(BitCursor& in, unsigned slot) {
  if (slot < 8) return 2 + slot;
  const unsigned extra = slot / 4 - 1;
  return 2 + (uint64_t{4 | (slot & 3)} << extra) + in.Read(extra);
}

Status Rar50Decoder::DecodeSymbols(uint64_t target) {
  // Everything the loop touches is a local: the window is written through a byte pointer, which may
  // alias any member, so members would be reloaded after every byte.
  uint8_t* const window = window_->get();
  const uint64_t size = window_size_;
  const uint64_t block_end = block_end_;
  const uint64_t hard_end = hard_end_;
  const uint64_t dictionary = dictionary_;
  const CodeTable& main_table = main_;
  const CodeTable& distance_table = distance_;
  const CodeTable& low_table = low_distance_;
  const CodeTable& length_table = length_;
  BitCursor in = cursor_;
  uint64_t pos = pos_;
  uint64_t wpos = wpos_;
  uint64_t last_length = last_length_;
  uint64_t repeat0 = repeat_[0], repeat1 = repeat_[1], repeat2 = repeat_[2], repeat3 = repeat_[3];
  Status status;
  while (pos < target && in.bit() < block_end) {
    const Result<unsigned> decoded = main_table.Decode(in);
    if (!decoded.ok()) {
      status = decoded.status();
      break;
    }
    const unsigned symbol = *decoded;
    if (symbol < 256) {
      window[wpos] = static_cast<uint8_t>(symbol);
      if (++wpos == size) wpos = 0;
      ++pos;
      continue;
    }
    uint64_t length;
    uint64_t distance;
    if (symbol >= 262) {
      length = DecodeLength(in, symbol - 262);
      const Result<unsigned> distance_slot = distance_table.Decode(in);
      if (!distance_slot.ok()) {
        status = distance_slot.status();
        break;
      }
      const unsigned slot = *distance_slot;
      if (slot < 4) {
        distance = static_cast<uint64_t>(slot) + 1;
      } else {
        // Two slots per power of two; from 16 on, the lowest four bits have a code of their own.
        const unsigned extra = slot / 2 - 1;
        distance = (uint64_t{2} | (slot & 1)) << extra;
        if (extra >= 4) {
          if (extra > 4) distance += in.ReadWide(extra - 4) << 4;
          const Result<unsigned> low = low_table.Decode(in);
          if (!low.ok()) {
            status = low.status();
            break;
          }
          distance += *low;
        } else {
          distance += in.Read(extra);
        }
        distance += 1;
      }
      if (distance > 0x100) {
        ++length;
        if (distance > 0x2000) {
          ++length;
          if (distance > 0x40000) ++length;
        }
      }
      repeat3 = repeat2;
      repeat2 = repeat1;
      repeat1 = repeat0;
      repeat0 = distance;
      last_length = length;
    } else if (symbol == 256) {
      cursor_ = in;
      status = ReadFilter(pos);
      in = cursor_;
      if (!status.ok()) break;
      continue;
    } else if (symbol == 257) {
      if (last_length == 0) continue;
      length = last_length;
      distance = repeat0;
    } else {
      // One of the last four distances moves to the front.
      switch (symbol - 258) {
        case 0:
          distance = repeat0;
          break;
        case 1:
          distance = repeat1;
          repeat1 = repeat0;
          break;
        case 2:
          distance = repeat2;
          repeat2 = repeat1;
          repeat1 = repeat0;
          break;
        default:
          distance = repeat3;
          repeat3 = repeat2;
          repeat2 = repeat1;
          repeat1 = repeat0;
          break;
      }
      repeat0 = distance;
      const Result<unsigned> slot = length_table.Decode(in);
      if (!slot.ok()) {
        status = slot.status();
        break;
      }
      length = DecodeLength(in, *slot);
      last_length = length;
    }
    // Before the stream's first byte, beyond the dictionary, or past the declared size: damage.
    if (distance == 0 || distance > pos || distance > dictionary || length > hard_end - pos) {
      status = ERAR_BAD_DATA;
      break;
    }
    const uint64_t src = wpos >= distance ? wpos - distance : wpos + size - distance;
    if (src + length <= size && wpos + length <= size) {
      uint8_t* to = window + wpos;
      const uint8_t* from = window + src;
      if (distance >= 16) {
        // Each stride reads bytes written at least 16 earlier, so overlapping matches come out right.
        for (uint64_t i = 0; i < length; i += 16) std::memcpy(to + i, from + i, 16);
      } else if (distance == 1) {
        std::memset(to, *from, length);
      } else if (distance >= 8) {
        for (uint64_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
      } else {
        for (uint64_t i = 0; i < length; ++i) to[i] = from[i];
      }
      wpos += length;
      if (wpos == size) wpos = 0;
    } else {
      uint64_t from = src;
      for (uint64_t i = 0; i < length; ++i) {
        window[wpos] = window[from];
        if (++wpos == size) wpos = 0;
        if (++from == size) from = 0;
      }
    }
    pos += length;
  }
  cursor_ = in;
  pos_ = pos;
  wpos_ = wpos;
  last_length_ = last_length;
  repeat_ = {repeat0, repeat1, repeat2, repeat3};
  return status;
}

// A filter's start or length: a count of bytes (2 bits, less one), then the bytes, lowest first.
uint32_t ReadFilterNumber(BitCursor& in) {
  const unsigned bytes = in.Read(2) + 1;
  uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value |= in.Read(8) << (8 * i);
  return value;
}

Status Rar50Decoder::ReadFilter(uint64_t position) {
  BitCursor& in = cursor_;
  PendingFilter filter;
  filter.start = position + ReadFilterNumber(in);
  filter.length = ReadFilterNumber(in);
  const unsigned type = in.Read(3);
  if (type > static_cast<unsigned>(FilterType::Arm)) return ERAR_BAD_DATA;
  filter.type = static_cast<FilterType>(type);
  if (filter.type == FilterType::Delta) filter.channels = static_cast<uint8_t>(in.Read(5) + 1);
  // Filters come in output order and do not overlap; each lies inside the entry, and in a window that
  // wraps it must fit beside the margin, or it could never be applied.
  if (filter.length > rar50::kMaxFilterBytes || filter.start < filters_end_ ||
      filter.start + filter.length > hard_end_ || (wraps_ && filter.length > window_size_ - kWriteMargin) ||
      filters_.size() >= kMaxPendingFilters) {
    return ERAR_BAD_DATA;
  }
  filters_.push_back(filter);
  filters_end_ = filter.start + filter.length;
  return kOk;
}

void Rar50Decoder::CopyFromWindow(uint64_t position, uint8_t* out, size_t n) const {
  if (n == 0) return;  // an empty filter range has no buffer to copy to
  const uint64_t at = position % window_size_;
  const size_t first = static_cast<size_t>(std::min<uint64_t>(n, window_size_ - at));
  std::memcpy(out, window_->get() + at, first);
  if (first < n) std::memcpy(out + first, window_->get(), n - first);
}

void Rar50Decoder::ApplyFilter() {
  const PendingFilter filter = filters_.front();
  filters_.pop_front();
  const uint64_t file_offset = filter.start - entry_start_;
  if (filter.type == FilterType::Delta) {
    filter_in_.resize(filter.length);
    filtered_.resize(filter.length);
    CopyFromWindow(filter.start, filter_in_.data(), filter.length);
    rar50::UndoDelta(filter_in_.data(), filtered_.data(), filter.length, filter.channels);
  } else {
    filtered_.resize(filter.length);
    CopyFromWindow(filter.start, filtered_.data(), filter.length);
    if (filter.type == FilterType::Arm) {
      rar50::UndoArm(filtered_.data(), filter.length, file_offset);
    } else {
      rar50::UndoE8E9(filtered_.data(), filter.length, file_offset, filter.type == FilterType::E8E9);
    }
  }
  filtered_pos_ = 0;
  filtered_len_ = filter.length;
}

Result<size_t> Rar50Decoder::Read(unsigned char* out, size_t n) {
  if (!failure_.ok()) return failure_;
  if (!active_) return size_t{0};
  n = std::min(n, kMaxDecodeBlock);
  size_t done = 0;
  try {
    while (done < n) {
      if (filtered_pos_ < filtered_len_) {
        const size_t count = std::min(filtered_len_ - filtered_pos_, n - done);
        std::memcpy(out + done, filtered_.data() + filtered_pos_, count);
        filtered_pos_ += count;
        out_pos_ += count;
        done += count;
        continue;
      }
      if (out_pos_ >= entry_end_) break;
      uint64_t ready = std::min(pos_, entry_end_);
      if (!filters_.empty()) {
        const PendingFilter& next = filters_.front();
        if (next.start == out_pos_ && pos_ >= next.start + next.length) {
          ApplyFilter();
          continue;
        }
        ready = std::min(ready, next.start);
      }
      if (ready > out_pos_) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(ready - out_pos_, n - done));
        CopyFromWindow(out_pos_, out + done, count);
        out_pos_ += count;
        done += count;
        continue;
      }
      if (stream_done_) {
        // The stream ended before the entry's declared size, or inside a filter's range.
        if (size_known_ || (!filters_.empty() && filters_.front().start < pos_)) return Fail(ERAR_BAD_DATA);
        entry_end_ = pos_;
        filters_.clear();
        break;
      }
      uint64_t target = out_pos_ + std::max<uint64_t>(n - done, kDecodeBatch);
      if (!filters_.empty() && filters_.front().start == out_pos_) {
        target = std::max(target, filters_.front().start + filters_.front().length);
      }
      target = std::min(target, hard_end_);
      if (wraps_) target = std::min(target, out_pos_ + window_size_ - kWriteMargin);
      if (target <= pos_) return Fail(ERAR_BAD_DATA);  // writing on would pass the declared size
      const Status status = Decode(target);
      if (!status.ok()) return Fail(status);
    }
  } catch (const std::bad_alloc&) {
    return Fail(ERAR_NO_MEMORY);
  }
  return done;
}

// The machine's memory: a window larger than this can never be had, and asking the allocator for it
// would only succeed where memory is overcommitted, to fail later as the output fills it.
uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return kUnlimited;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace

Result<std::unique_ptr<RawDecoder>> CreateRar50Decoder(const DecoderSettings& settings) {
  if (settings.codec != Codec::Rar50 && settings.codec != Codec::Rar70) return Status(ERAR_UNKNOWN_FORMAT);
  const uint64_t dictionary = std::max(settings.dictionary_bytes, kMinDictionary);
  const uint64_t stream_limit = settings.stream_unpacked_bytes.value_or(kUnlimited);
  // A window that holds the whole stream never wraps; else it is the dictionary and the margin.
  const bool wraps = stream_limit > dictionary;
  const uint64_t window_size = wraps ? dictionary + kWriteMargin : (stream_limit + kWriteMargin + 4095) / 4096 * 4096;
  if (window_size > std::numeric_limits<size_t>::max() - kWindowSlack || window_size > PhysicalMemory()) {
    return Status(ERAR_NO_MEMORY);
  }
  // Mapped memory reads as zeros and costs nothing until the output fills it; no distance reaches a
  // byte the stream has not written.
  try {
    auto window = std::make_unique<WindowMemory>();
    if (!window->Allocate(static_cast<size_t>(window_size) + kWindowSlack)) return Status(ERAR_NO_MEMORY);
    return std::unique_ptr<RawDecoder>(std::make_unique<Rar50Decoder>(
        settings.codec == Codec::Rar70, dictionary, window_size, wraps, stream_limit, std::move(window)));
  } catch (const std::bad_alloc&) {
    return Status(ERAR_NO_MEMORY);
  }
}

}  // namespace orvelle::engine

#include "rar20_decoder.h"

#include <algorithm>
#include <array>
#include <new>

#include "audio_predictor.h"
#include "huffman_table.h"
#include "windowed_decoder.h"

namespace orvelle::engine {
namespace {

// The farthest distance the codec can express (the last distance slot with all extra bits set).
constexpr size_t kMaxWindow = size_t{1} << 20;

constexpr size_t kMainSymbols = 298;
constexpr size_t kDistanceSymbols = 48;
constexpr size_t kLengthSymbols = 28;
constexpr size_t kLzCodeLengths = kMainSymbols + kDistanceSymbols + kLengthSymbols;
constexpr size_t kAudioSymbols = 257;
constexpr size_t kMaxChannels = 4;
constexpr size_t kLevelSymbols = 19;

// Main table symbols.
constexpr int kRepeatLast = 256;       // the last match again
constexpr int kFirstOldDistance = 257;  // 257..260: one of the four last distances, a new length
constexpr int kFirstShortMatch = 261;   // 261..268: length 2 at a short distance
constexpr int kNewTables = 269;
constexpr int kFirstLongMatch = 270;    // 270..297: a length slot, then a distance symbol
constexpr int kAudioNewTables = 256;

template <size_t N>
struct SlotTable {
  std::array<uint32_t, N> base{};
  std::array<uint8_t, N> extra_bits{};
};

// Lengths: eight slots of one value, then groups of four slots whose extra bits grow by one.
constexpr SlotTable<kLengthSymbols> MakeLengthSlots() {
  SlotTable<kLengthSymbols> t;
  uint32_t base = 0;
  for (size_t i = 0; i < kLengthSymbols; ++i) {
    t.base[i] = base;
    t.extra_bits[i] = static_cast<uint8_t>(i < 8 ? 0 : i / 4 - 1);
    base += 1u << t.extra_bits[i];
  }
  return t;
}

// Distances: four slots of one value, then pairs of slots whose extra bits grow by one, up to 16.
constexpr SlotTable<kDistanceSymbols> MakeDistanceSlots() {
  SlotTable<kDistanceSymbols> t;
  uint32_t base = 0;
  for (size_t i = 0; i < kDistanceSymbols; ++i) {
    t.base[i] = base;
    t.extra_bits[i] = static_cast<uint8_t>(i < 4 ? 0 : std::min<size_t>(16, i / 2 - 1));
    base += 1u << t.extra_bits[i];
  }
  return t;
}

constexpr SlotTable<kLengthSymbols> kLengthSlots = MakeLengthSlots();
constexpr SlotTable<kDistanceSymbols> kDistanceSlots = MakeDistanceSlots();
static_assert(kLengthSlots.base[27] == 224 && kLengthSlots.extra_bits[27] == 5);
static_assert(kDistanceSlots.base[32] == 65536 && kDistanceSlots.base[47] == 983040);
static_assert(kDistanceSlots.base[47] + (1u << kDistanceSlots.extra_bits[47]) == kMaxWindow);

constexpr std::array<uint8_t, 8> kShortDistanceBase = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::array<uint8_t, 8> kShortDistanceBits = {2, 2, 3, 4, 5, 6, 6, 6};

class Rar20Decoder final : public WindowedDecoder {
 public:
  explicit Rar20Decoder(size_t window_bytes) : WindowedDecoder(window_bytes) {}

 private:
  void ResetStream() override {
    code_lengths_.fill(0);
    old_distances_.fill(0);
    old_distance_index_ = 0;
    last_distance_ = 0;
    last_length_ = 0;
    predictors_.fill(AudioPredictor());
    channel_ = 0;
    channels_ = 1;
    neighbour_delta_ = 0;
    audio_ = false;
    tables_ready_ = false;
  }
  // Tables, distances and predictors run on through a solid stream; a new entry starts at a byte.
  void ResetEntry() override {}

  Status DecodeUntil(uint64_t target) override;
  Status DecodeLz(uint64_t target);
  Status DecodeAudio(uint64_t target);
  Status ReadTables();
  // A symbol did not decode: the padding at the end of an entry of unknown size, or damage.
  Status BadSymbol() { return NearInputEnd() ? InputEnded() : Status(ERAR_BAD_DATA); }

  uint32_t ReadBits(unsigned n) { return bits_.Read(n); }

  std::array<uint8_t, kMaxChannels * kAudioSymbols> code_lengths_{};
  HuffmanTable main_table_;
  HuffmanTable distance_table_;
  HuffmanTable length_table_;
  std::array<HuffmanTable, kMaxChannels> audio_tables_;
  std::array<AudioPredictor, kMaxChannels> predictors_;
  std::array<uint32_t, 4> old_distances_{};
  uint32_t old_distance_index_ = 0;
  uint32_t last_distance_ = 0;
  uint32_t last_length_ = 0;
  size_t channel_ = 0;
  size_t channels_ = 1;
  int neighbour_delta_ = 0;
  bool audio_ = false;
  bool tables_ready_ = false;
};

Status Rar20Decoder::ReadTables() {
  audio_ = bits_.Read(1) != 0;
  // Without the "keep" bit the new lengths are deltas against zero rather than the old table.
  if (bits_.Read(1) == 0) code_lengths_.fill(0);
  size_t count = kLzCodeLengths;
  if (audio_) {
    channels_ = bits_.Read(2) + 1;
    count = channels_ * kAudioSymbols;
    if (channel_ >= channels_) channel_ = 0;
  }
  std::array<uint8_t, kLevelSymbols> level_lengths{};
  for (uint8_t& length : level_lengths) length = static_cast<uint8_t>(bits_.Read(4));
  HuffmanTable level_table;
  if (!level_table.Build(level_lengths.data(), level_lengths.size())) return ERAR_BAD_DATA;

  for (size_t i = 0; i < count;) {
    const Result<unsigned> decoded_symbol = level_table.Decode(bits_);
    if (!decoded_symbol.ok()) return BadSymbol();
    const int symbol = static_cast<int>(*decoded_symbol);
    if (bits_.PastEnd()) return InputEnded();
    if (symbol < 16) {
      code_lengths_[i] = static_cast<uint8_t>((code_lengths_[i] + symbol) & 0xF);
      ++i;
    } else if (symbol == 16) {
      // Repeats the length before: there is none at the table's start.
      if (i == 0) return ERAR_BAD_DATA;
      const size_t run = std::min<size_t>(count - i, 3 + bits_.Read(2));
      for (size_t k = 0; k < run; ++k, ++i) code_lengths_[i] = code_lengths_[i - 1];
    } else {
      const size_t zeros = symbol == 17 ? 3 + bits_.Read(3) : 11 + bits_.Read(7);
      const size_t run = std::min(count - i, zeros);
      std::fill_n(code_lengths_.begin() + static_cast<ptrdiff_t>(i), run, uint8_t{0});
      i += run;
    }
  }
  if (bits_.PastEnd()) return InputEnded();

  if (audio_) {
    for (size_t c = 0; c < channels_; ++c) {
      if (!audio_tables_[c].Build(&code_lengths_[c * kAudioSymbols], kAudioSymbols)) return ERAR_BAD_DATA;
    }
  } else {
    if (!main_table_.Build(&code_lengths_[0], kMainSymbols) ||
        !distance_table_.Build(&code_lengths_[kMainSymbols], kDistanceSymbols) ||
        !length_table_.Build(&code_lengths_[kMainSymbols + kDistanceSymbols], kLengthSymbols)) {
      return ERAR_BAD_DATA;
    }
  }
  tables_ready_ = true;
  return kOk;
}

Status Rar20Decoder::DecodeUntil(uint64_t target) {
  while (window_.position() < target && !input_ended()) {
    if (InputUsedUp()) return InputEnded();
    if (!tables_ready_) {
      ORVELLE_RETURN_IF_ERROR(ReadTables());
      continue;
    }
    ORVELLE_RETURN_IF_ERROR(audio_ ? DecodeAudio(target) : DecodeLz(target));
  }
  return kOk;
}

// Runs until the target, the end of an unknown-size input, or a symbol that asks for new tables.
Status Rar20Decoder::DecodeAudio(uint64_t target) {
  while (window_.position() < target) {
    if (InputUsedUp()) return InputEnded();
    const Result<unsigned> decoded_symbol = audio_tables_[channel_].Decode(bits_);
    if (!decoded_symbol.ok()) return BadSymbol();
    const int symbol = static_cast<int>(*decoded_symbol);
    if (bits_.PastEnd()) return InputEnded();
    if (symbol == kAudioNewTables) {
      tables_ready_ = false;
      return kOk;
    }
    window_.PutByte(predictors_[channel_].Decode(static_cast<unsigned>(symbol), neighbour_delta_));
    if (++channel_ == channels_) channel_ = 0;
  }
  return kOk;
}

Status Rar20Decoder::DecodeLz(uint64_t target) {
  while (window_.position() < target) {
    if (InputUsedUp()) return InputEnded();
    const Result<unsigned> decoded_symbol = main_table_.Decode(bits_);
    if (!decoded_symbol.ok()) return BadSymbol();
    const int symbol = static_cast<int>(*decoded_symbol);
    if (symbol < 256) {
      if (bits_.PastEnd()) return InputEnded();
      window_.PutByte(static_cast<uint8_t>(symbol));
      continue;
    }
    uint32_t distance;
    uint32_t length;
    if (symbol == kRepeatLast) {
      distance = last_distance_;
      length = last_length_;
    } else if (symbol < kFirstShortMatch) {
      // kFirstOldDistance is the newest distance, the next three symbols the older ones.
      distance = old_distances_[(old_distance_index_ - 1 - static_cast<uint32_t>(symbol - kFirstOldDistance)) & 3];
      const Result<unsigned> decoded_slot = length_table_.Decode(bits_);
      if (!decoded_slot.ok()) return BadSymbol();
      const int slot = static_cast<int>(*decoded_slot);
      length = kLengthSlots.base[slot] + 2 + ReadBits(kLengthSlots.extra_bits[slot]);
      // Far matches must be longer to pay off, so their lengths are stored shortened.
      if (distance >= 0x40000) ++length;
      if (distance >= 0x2000) ++length;
      if (distance >= 0x101) ++length;
    } else if (symbol < kNewTables) {
      const int slot = symbol - kFirstShortMatch;
      distance = kShortDistanceBase[slot] + 1 + ReadBits(kShortDistanceBits[slot]);
      length = 2;
    } else if (symbol == kNewTables) {
      if (bits_.PastEnd()) return InputEnded();
      tables_ready_ = false;
      return kOk;
    } else {
      const int length_slot = symbol - kFirstLongMatch;
      length = kLengthSlots.base[length_slot] + 3 + ReadBits(kLengthSlots.extra_bits[length_slot]);
      const Result<unsigned> decoded_distance_slot = distance_table_.Decode(bits_);
      if (!decoded_distance_slot.ok()) return BadSymbol();
      const int distance_slot = static_cast<int>(*decoded_distance_slot);
      distance = kDistanceSlots.base[distance_slot] + 1 + ReadBits(kDistanceSlots.extra_bits[distance_slot]);
      if (distance >= 0x40000) ++length;
      if (distance >= 0x2000) ++length;
    }
    if (bits_.PastEnd()) return InputEnded();
    old_distances_[old_distance_index_++ & 3] = distance;
    last_distance_ = distance;
    last_length_ = length;
    ORVELLE_RETURN_IF_ERROR(EmitMatch(distance, length, target));
  }
  return kOk;
}

}  // namespace

Result<std::unique_ptr<RawDecoder>> CreateRar20Decoder(const DecoderSettings& settings) {
  if (settings.codec != Codec::Rar20) return Status(ERAR_UNKNOWN_FORMAT);
  try {
    return std::unique_ptr<RawDecoder>(
        std::make_unique<Rar20Decoder>(LzWindow::SizeFor(kMaxWindow, settings.stream_unpacked_bytes)));
  } catch (const std::bad_alloc&) {
    return Status(ERAR_NO_MEMORY);
  }
}

}  // namespace orvelle::engine

// What the RAR 1.5 and 2.0 decoders share around their symbol loops: one window for the whole solid
// stream, the entry's bit reader, the entry's end, and a match cut short by the end of a Read block.
// A codec implements how a stream and an entry start and how symbols become bytes.
#ifndef ORVELLE_ENGINE_DECODE_RAR20_WINDOWED_DECODER_H
#define ORVELLE_ENGINE_DECODE_RAR20_WINDOWED_DECODER_H

#include <cstdint>
#include <memory>
#include <optional>

#include "bit_reader.h"
#include "lz_window.h"
#include "raw_decoder.h"

namespace orvelle::engine {

class WindowedDecoder : public RawDecoder {
 public:
  Status BeginEntry(std::shared_ptr<ByteSource> packed, std::optional<uint64_t> unpacked_size,
                    bool solid) final;
  Result<size_t> Read(unsigned char* out, size_t n) final;

 protected:
  explicit WindowedDecoder(size_t window_bytes) : window_bytes_(window_bytes) {}

  // Forgets everything of the stream before: a non-solid entry, or the first one.
  virtual void ResetStream() = 0;
  // Resets what the codec restarts at each entry of a solid stream.
  virtual void ResetEntry() = 0;
  // Decodes symbols until the window reaches stream position target, or, for an entry of unknown
  // size, until its input ends (then it calls InputEnded()). Matches may be cut with EmitMatch.
  virtual Status DecodeUntil(uint64_t target) = 0;

  // The input ran out at a symbol boundary: the end of an entry of unknown size, else a stream that
  // ended early (ERAR_BAD_DATA).
  Status InputEnded() {
    if (entry_end_) return ERAR_BAD_DATA;
    input_ended_ = true;
    return kOk;
  }
  bool input_ended() const { return input_ended_; }
  // For an entry of unknown size: its input is used up, so no further symbol starts.
  bool InputUsedUp() const { return !entry_end_ && bits_.Position() >= bits_.InputBits(); }
  // For an entry of unknown size: fewer bits remain than a longest code, so a symbol that does not
  // decode is the zero padding after the last one, not damage.
  bool NearInputEnd() const { return !entry_end_ && bits_.Position() + 16 > bits_.InputBits(); }

  // Copies a match of length bytes from distance back, as far as target; the rest waits for the next
  // Read. ERAR_BAD_DATA when the distance reaches before the stream's start or out of the window.
  Status EmitMatch(uint64_t distance, uint32_t length, uint64_t target) {
    if (!window_.Reaches(distance)) return ERAR_BAD_DATA;
    const uint64_t room = target - window_.position();
    if (length <= room) {
      window_.CopyMatch(distance, length);
      return kOk;
    }
    window_.CopyMatch(distance, static_cast<size_t>(room));
    pending_distance_ = distance;
    pending_length_ = length - static_cast<uint32_t>(room);
    return kOk;
  }

  LzWindow window_;
  BitReader bits_;

 private:
  Status DecodeBlock(uint64_t target);

  size_t window_bytes_;
  std::optional<uint64_t> entry_end_;  // stream position where the current entry ends, when known
  uint64_t pending_distance_ = 0;
  uint32_t pending_length_ = 0;
  bool input_ended_ = false;
  bool started_ = false;  // a stream has begun: a solid entry continues it
  bool broken_ = false;   // a failure left the state unusable for a solid continuation
};

}  // namespace orvelle::engine

#endif

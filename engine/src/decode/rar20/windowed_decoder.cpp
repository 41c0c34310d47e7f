#include "windowed_decoder.h"

#include <algorithm>
#include <new>

namespace orvelle::engine {

Status WindowedDecoder::BeginEntry(std::shared_ptr<ByteSource> packed, std::optional<uint64_t> unpacked_size,
                                   bool solid) {
  if (solid && broken_) return ERAR_BAD_DATA;
  if (!solid || !started_) {
    if (Status s = window_.Allocate(window_bytes_); !s.ok()) {
      broken_ = true;
      return s;
    }
    window_.Restart();
    ResetStream();
  }
  ResetEntry();
  bits_ = BitReader(std::move(packed));
  entry_end_ = unpacked_size ? std::optional<uint64_t>(window_.position() + *unpacked_size) : std::nullopt;
  // A match cut by the previous entry's end belongs to no file: it is dropped, not carried over.
  pending_length_ = 0;
  input_ended_ = false;
  started_ = true;
  broken_ = false;
  return kOk;
}

Status WindowedDecoder::DecodeBlock(uint64_t target) {
  if (pending_length_ != 0) {
    const uint32_t length = pending_length_;
    pending_length_ = 0;
    ORVELLE_RETURN_IF_ERROR(EmitMatch(pending_distance_, length, target));
  }
  const Status decoded = window_.position() < target && !input_ended_ ? DecodeUntil(target) : kOk;
  // A failed read turns into zero bits, which then look like damage: the read error is the cause.
  ORVELLE_RETURN_IF_ERROR(bits_.status());
  ORVELLE_RETURN_IF_ERROR(decoded);
  if (entry_end_ && bits_.PastEnd()) return ERAR_BAD_DATA;
  return kOk;
}

Result<size_t> WindowedDecoder::Read(unsigned char* out, size_t n) {
  if (broken_ || !started_) return ERAR_BAD_DATA;
  const uint64_t start = window_.position();
  // Never more than the window holds: bytes decoded in this call are copied out of it afterwards.
  uint64_t target = start + std::min(n, window_.size());
  if (entry_end_) target = std::min(target, *entry_end_);
  if (target == start || (input_ended_ && pending_length_ == 0)) return size_t{0};
  Status status;
  try {
    status = DecodeBlock(target);
  } catch (const std::bad_alloc&) {
    status = ERAR_NO_MEMORY;
  }
  if (!status.ok()) {
    broken_ = true;
    return status;
  }
  const size_t produced = static_cast<size_t>(window_.position() - start);
  window_.CopyOut(start, produced, out);
  return produced;
}

}  // namespace orvelle::engine

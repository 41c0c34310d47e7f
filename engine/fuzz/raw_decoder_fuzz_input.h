// Drives one raw decoder with fuzz input: the first bytes choose the entry's size (or none), the
// block size of the reads and whether the bytes make one entry or two of a solid stream; the rest is
// the packed data. Decoding more than the chosen size, or failing to end, is what the fuzzer finds.
#ifndef ORVELLE_ENGINE_FUZZ_RAW_DECODER_FUZZ_INPUT_H
#define ORVELLE_ENGINE_FUZZ_RAW_DECODER_FUZZ_INPUT_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "raw_decoder.h"

namespace orvelle::engine::fuzz {

class FuzzBytes : public ByteSource {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data, data + size) {}
  uint64_t Size() const override { return data_.size(); }
  Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override {
    if (offset >= data_.size()) return size_t{0};
    const size_t count = std::min<size_t>(n, data_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, data_.data() + offset, count);
    return count;
  }

 private:
  std::vector<uint8_t> data_;
};

template <class Factory>
void FuzzRawDecoder(Factory create, Codec codec, const uint8_t* data, size_t size) {
  if (size < 5) return;
  const uint8_t mode = data[0];
  const uint32_t chosen = (uint32_t{data[1]} | uint32_t{data[2]} << 8 | uint32_t{data[3]} << 16) & 0xFFFFF;
  const size_t split = data[4];
  data += 5;
  size -= 5;
  const bool known = (mode & 1) != 0;
  const bool two_entries = (mode & 2) != 0;
  const size_t block = (mode & 4) != 0 ? 1 + (mode >> 3) : (mode & 8) != 0 ? kMaxDecodeBlock : 64 * 1024;

  DecoderSettings settings;
  settings.codec = codec;
  settings.dictionary_bytes = 1 << 20;
  if (known && (mode & 0x80) != 0) settings.stream_unpacked_bytes = uint64_t{chosen} * (two_entries ? 2 : 1);
  Result<std::unique_ptr<RawDecoder>> decoder = create(settings);
  if (!decoder.ok()) return;

  std::vector<unsigned char> out(block);
  const size_t first_size = two_entries ? std::min(size, split * size / 255) : size;
  const std::pair<size_t, size_t> parts[2] = {{0, first_size}, {first_size, size - first_size}};
  for (int entry = 0; entry < (two_entries ? 2 : 1); ++entry) {
    auto source = std::make_shared<FuzzBytes>(data + parts[entry].first, parts[entry].second);
    const std::optional<uint64_t> entry_size = known ? std::optional<uint64_t>(chosen) : std::nullopt;
    if (!(*decoder)->BeginEntry(source, entry_size, entry > 0).ok()) return;
    uint64_t total = 0;
    for (;;) {
      Result<size_t> got = (*decoder)->Read(out.data(), out.size());
      if (!got.ok()) break;
      if (*got == 0) break;
      if (*got > out.size()) std::abort();
      total += *got;
      if (known && total > chosen) std::abort();
      // Unknown size: the decoder ends with its input; a bound keeps a slow one from stalling the run.
      if (!known && total > (uint64_t{64} << 20)) std::abort();
    }
  }
}

}  // namespace orvelle::engine::fuzz

#endif

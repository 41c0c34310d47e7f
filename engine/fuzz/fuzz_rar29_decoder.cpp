// Feeds arbitrary bytes to the RAR 2.9 decoder. The first four bytes choose the settings: whether the
// size is known and what it is, the dictionary, and whether the rest is split into two entries of one
// solid stream. Any crash, hang or unbounded allocation is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rar29/rar29_decoder.h"

namespace {

class MemorySource final : public orvelle::engine::ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data, data + size) {}
  uint64_t Size() const override { return data_.size(); }
  orvelle::engine::Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override {
    if (offset >= data_.size()) return size_t{0};
    const size_t take = std::min<size_t>(n, data_.size() - static_cast<size_t>(offset));
    std::copy_n(data_.data() + offset, take, static_cast<uint8_t*>(buffer));
    return take;
  }

 private:
  std::vector<uint8_t> data_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvelle::engine;
  if (size < 4) return 0;
  const uint8_t mode = data[0];
  const bool size_known = mode & 1;
  const bool two_entries = mode & 2;
  const uint64_t dictionary = uint64_t{64 * 1024} << ((mode >> 2) & 7);
  // Sizes up to 256 KiB keep each run short.
  const uint64_t unpacked = (uint64_t{data[1]} << 10 | uint64_t{data[2]} << 2 | (data[3] & 0x03));
  data += 4;
  size -= 4;
  // A first PPMd block may declare up to 256 MB of model memory; under the sanitizers every such
  // allocation costs more than a whole run, so the fuzzer keeps the first block's to 16 MB.
  std::vector<uint8_t> input(data, data + size);
  if (size >= 2 && (input[0] & 0x80) && (input[0] & 0x20)) input[1] = std::min<uint8_t>(input[1], 15);
  data = input.data();

  DecoderSettings settings;
  settings.codec = Codec::Rar29;
  settings.dictionary_bytes = dictionary;
  if (size_known) settings.stream_unpacked_bytes = two_entries ? 2 * unpacked : unpacked;
  auto decoder = CreateRar29Decoder(settings);
  if (!decoder.ok()) return 0;

  const size_t split = two_entries ? size / 2 : size;
  const std::pair<size_t, size_t> parts[2] = {{0, split}, {split, size - split}};
  std::vector<unsigned char> out(64 * 1024);
  for (int i = 0; i < (two_entries ? 2 : 1); ++i) {
    auto source = std::make_shared<MemorySource>(data + parts[i].first, parts[i].second);
    const std::optional<uint64_t> entry_size = size_known ? std::optional<uint64_t>(unpacked) : std::nullopt;
    if (!(*decoder)->BeginEntry(source, entry_size, i > 0).ok()) break;
    // An unknown size has no end but the stream's own marker: cap what one run may produce.
    uint64_t produced = 0;
    for (;;) {
      Result<size_t> got = (*decoder)->Read(out.data(), out.size());
      if (!got.ok() || *got == 0) break;
      produced += *got;
      if (produced > (uint64_t{1} << 20)) break;
    }
  }
  return 0;
}

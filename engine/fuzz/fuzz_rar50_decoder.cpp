// Feeds arbitrary bytes to the RAR5 decoder as the packed data of one or two entries. The first bytes
// choose the codec, the dictionary, whether the sizes are known and where a second, solid entry
// starts. Any crash, hang or allocation beyond the dictionary and the declared sizes is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "decode/rar50/rar50_decoder.h"

namespace {

class MemorySource : public orvelle::engine::ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data, data + size) {}
  uint64_t Size() const override { return data_.size(); }
  orvelle::engine::Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override {
    if (offset >= data_.size()) return size_t{0};
    const size_t count = std::min<uint64_t>(n, data_.size() - offset);
    std::memcpy(buffer, data_.data() + offset, count);
    return count;
  }

 private:
  std::vector<uint8_t> data_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvelle::engine;
  constexpr size_t kHead = 8;
  if (size < kHead) return 0;
  const uint8_t mode = data[0];
  DecoderSettings settings;
  settings.codec = (mode & 1) ? Codec::Rar70 : Codec::Rar50;
  settings.dictionary_bytes = uint64_t{128 * 1024} << (data[1] & 7);
  // Sizes up to 4 MiB per entry keep a run quick while still reaching past small dictionaries.
  const uint64_t first_size = (uint64_t{data[2]} | uint64_t{data[3]} << 8 | static_cast<uint64_t>(data[4] & 0x3F) << 16);
  const uint64_t second_size = uint64_t{data[5]} << 8 | data[6];
  const bool sizes_known = (mode & 2) != 0;
  const bool two_entries = (mode & 4) != 0;
  if (mode & 8) settings.stream_unpacked_bytes = first_size + (two_entries ? second_size : 0);
  const size_t split = kHead + std::min<size_t>(size - kHead, size_t{data[7]} * 4);
  const size_t first_end = two_entries ? split : size;

  Result<std::unique_ptr<RawDecoder>> made = CreateRar50Decoder(settings);
  if (!made.ok()) return 0;
  RawDecoder& decoder = **made;
  std::vector<unsigned char> out(64 * 1024 + (mode >> 4) * 1000);
  const std::pair<size_t, size_t> parts[2] = {{kHead, first_end}, {first_end, size}};
  for (int entry = 0; entry < (two_entries ? 2 : 1); ++entry) {
    std::optional<uint64_t> entry_size;
    if (sizes_known) entry_size = entry == 0 ? first_size : second_size;
    const auto [from, to] = parts[entry];
    if (!decoder.BeginEntry(std::make_shared<MemorySource>(data + from, to - from), entry_size, entry == 1).ok()) break;
    for (;;) {
      Result<size_t> got = decoder.Read(out.data(), out.size());
      if (!got.ok() || *got == 0) break;
    }
  }
  return 0;
}

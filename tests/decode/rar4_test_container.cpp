#include "rar4_test_container.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace orvelle::engine::decode_test {
namespace {

constexpr uint8_t kSignature[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

uint32_t Le(const std::vector<uint8_t>& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | d[at + static_cast<size_t>(i)];
  return v;
}

class VectorSource final : public ByteSource {
 public:
  explicit VectorSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override {
    if (offset >= bytes_.size()) return size_t{0};
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - offset));
    std::memcpy(buffer, bytes_.data() + offset, take);
    return take;
  }

 private:
  std::vector<uint8_t> bytes_;
};

void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Closes a header whose bytes start at `start` (its CRC field still zero): the low half of the CRC-32
// of everything after the CRC field.
void SealHeader(std::vector<uint8_t>& out, size_t start) {
  const uint32_t crc = TestCrc32(out.data() + start + 2, out.size() - start - 2);
  out[start] = static_cast<uint8_t>(crc);
  out[start + 1] = static_cast<uint8_t>(crc >> 8);
}

}  // namespace

uint32_t TestCrc32(const uint8_t* data, size_t size) { return TestCrc32Update(0, data, size); }

uint32_t TestCrc32Update(uint32_t previous, const uint8_t* data, size_t size) {
  static const auto kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
      table[i] = crc;
    }
    return table;
  }();
  uint32_t crc = ~previous;
  for (size_t i = 0; i < size; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::vector<uint8_t> WriteRar4Archive(const std::vector<uint8_t>& packed, uint32_t size, uint32_t crc,
                                      unsigned dictionary_shift) {
  std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  size_t start = out.size();
  out.insert(out.end(), {0, 0, 0x73, 0x00, 0x00, 13, 0});
  PutLe(out, 0, 6);
  SealHeader(out, start);
  start = out.size();
  const std::string name = "data.bin";
  out.insert(out.end(), {0, 0, 0x74});
  PutLe(out, 0x8000 | (dictionary_shift << 5), 2);
  PutLe(out, 32 + name.size(), 2);
  PutLe(out, packed.size(), 4);
  PutLe(out, size, 4);
  out.push_back(3);  // Unix
  PutLe(out, crc, 4);
  PutLe(out, 0x5A000000, 4);  // a DOS time
  out.push_back(29);
  out.push_back(0x33);
  PutLe(out, name.size(), 2);
  PutLe(out, 0x81A4, 4);  // a regular file, rw-r--r--
  out.insert(out.end(), name.begin(), name.end());
  SealHeader(out, start);
  out.insert(out.end(), packed.begin(), packed.end());
  start = out.size();
  out.insert(out.end(), {0, 0, 0x7B, 0x00, 0x40, 7, 0});
  SealHeader(out, start);
  return out;
}

std::shared_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes) {
  return std::make_shared<VectorSource>(std::move(bytes));
}

bool ReadRar4Entries(const std::vector<std::string>& volume_paths, std::vector<Rar4TestEntry>* entries,
                     std::string* error, bool with_services) {
  bool continuing = false;
  for (const std::string& path : volume_paths) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      *error = "cannot open " + path;
      return false;
    }
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto found = std::search(d.begin(), d.end(), std::begin(kSignature), std::end(kSignature));
    if (found == d.end()) {
      *error = path + " has no RAR 1.5-4.x signature";
      return false;
    }
    size_t at = static_cast<size_t>(found - d.begin()) + sizeof(kSignature);
    while (at + 7 <= d.size()) {
      const uint8_t type = d[at + 2];
      const uint32_t flags = Le(d, at + 3, 2);
      const uint32_t header_size = Le(d, at + 5, 2);
      if (header_size < 7 || at + header_size > d.size()) break;
      uint64_t data_size = 0;
      if (type == 0x74 || (type == 0x7A && with_services)) {
        if (header_size < 32) break;
        data_size = Le(d, at + 7, 4);
        uint64_t unpacked = Le(d, at + 11, 4);
        size_t name_at = at + 32;
        if (flags & 0x100) {
          data_size |= uint64_t{Le(d, at + 32, 4)} << 32;
          unpacked |= uint64_t{Le(d, at + 36, 4)} << 32;
          name_at += 8;
        }
        const uint32_t name_size = Le(d, at + 26, 2);
        if (at + header_size + data_size > d.size() || name_at + name_size > at + header_size) break;
        const bool split_before = flags & 0x01;
        if (!split_before || !continuing || entries->empty()) {
          Rar4TestEntry entry;
          entry.name.assign(d.begin() + static_cast<long>(name_at), d.begin() + static_cast<long>(name_at + name_size));
          entry.name = entry.name.c_str();  // drop the Unicode form after a NUL
          entry.service = type == 0x7A;
          entry.solid = flags & 0x10;
          entry.directory = (flags & 0xE0) == 0xE0;
          entry.dictionary_bytes = entry.directory ? 0 : uint64_t{64 * 1024} << ((flags >> 5) & 7);
          entries->push_back(std::move(entry));
        }
        Rar4TestEntry& entry = entries->back();
        entry.version = d[at + 24];
        entry.method = d[at + 25];
        entry.encrypted = flags & 0x04;
        entry.unpacked_size = unpacked;
        entry.crc = Le(d, at + 16, 4);
        entry.packed.insert(entry.packed.end(), d.begin() + static_cast<long>(at + header_size),
                            d.begin() + static_cast<long>(at + header_size + data_size));
        continuing = flags & 0x02;
      } else if (flags & 0x8000) {
        if (header_size < 11) break;
        data_size = Le(d, at + 7, 4);
      }
      if (type == 0x7B) break;
      at += header_size + data_size;
    }
  }
  return true;
}

}  // namespace orvelle::engine::decode_test

#include "hashes.h"

#include <blake2.h>

#include <cstring>

#include "secret.h"

namespace orvelle::crypto {
namespace {

// Slicing-by-8: table[k][b] is the CRC of byte b followed by k zero bytes, so eight input bytes are
// folded in with eight lookups and no dependency between them.
struct Crc32Tables {
  uint32_t table[8][256];
  constexpr Crc32Tables() : table{} {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t c = b;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      table[0][b] = c;
    }
    for (uint32_t b = 0; b < 256; ++b) {
      for (int k = 1; k < 8; ++k) table[k][b] = (table[k - 1][b] >> 8) ^ table[0][table[k - 1][b] & 0xFF];
    }
  }
};

constexpr Crc32Tables kCrc32;

uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> data, uint32_t previous) {
  const auto& t = kCrc32.table;
  uint32_t crc = ~previous;
  const uint8_t* p = data.data();
  size_t n = data.size();
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t low = LoadLe32(p) ^ crc;
    const uint32_t high = LoadLe32(p + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; n > 0; --n, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return ~crc;
}

uint32_t Crc32(const void* data, size_t size, uint32_t previous) {
  return Crc32(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size), previous);
}

struct Blake2spHasher::State {
  blake2sp_state s;
};

Blake2spHasher::Blake2spHasher() : state_(std::make_unique<State>()) {
  blake2sp_init(&state_->s, kBlake2spSize);
}

Blake2spHasher::~Blake2spHasher() = default;
Blake2spHasher::Blake2spHasher(Blake2spHasher&&) noexcept = default;
Blake2spHasher& Blake2spHasher::operator=(Blake2spHasher&&) noexcept = default;

void Blake2spHasher::Update(std::span<const uint8_t> data) {
  if (!data.empty()) blake2sp_update(&state_->s, data.data(), data.size());
}

Blake2spDigest Blake2spHasher::Final() {
  Blake2spDigest digest{};
  blake2sp_final(&state_->s, digest.data(), digest.size());
  blake2sp_init(&state_->s, kBlake2spSize);
  return digest;
}

Blake2spDigest Blake2sp(std::span<const uint8_t> data) {
  Blake2spHasher hasher;
  hasher.Update(data);
  return hasher.Final();
}

}  // namespace orvelle::crypto

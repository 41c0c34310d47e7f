#include "check/hashes.h"

#include <blake2.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"
#include "crypto/secret.h"

namespace orvelle::crypto {
namespace {

using orvelle::engine::LoadLe32;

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

}  // namespace

namespace {

// The slicing-by-8 loop on the inverted register.
uint32_t Crc32Sliced(uint32_t crc, const uint8_t* p, size_t n) {
  const auto& t = kCrc32.table;
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t low = LoadLe32(p) ^ crc;
    const uint32_t high = LoadLe32(p + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; n > 0; --n, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
// Carry-less multiplication folding (Intel's "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ", bit-reflected constants for 0xEDB88320): four 128-bit lanes folded 64 bytes at a time,
// then into one lane, then reduced to 32 bits with a Barrett step. Several times the table's speed,
// which made the checksum the larger part of extracting stored files. n >= 64 and a multiple of 16;
// works on the inverted register like the table loop.
#define ORVELLE_CLMUL __attribute__((target("pclmul,sse4.1")))

ORVELLE_CLMUL inline __m128i Load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// One lane moved 128 (or 512) bits on and added to the next data.
ORVELLE_CLMUL inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

ORVELLE_CLMUL uint32_t Crc32Folded(uint32_t crc, const uint8_t* p, size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(p + 16);
  __m128i x3 = Load(p + 32);
  __m128i x4 = Load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; n -= 64, p += 64) {
    x1 = Fold(x1, k1k2, Load(p));
    x2 = Fold(x2, k1k2, Load(p + 16));
    x3 = Fold(x3, k1k2, Load(p + 32));
    x4 = Fold(x4, k1k2, Load(p + 48));
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  for (; n >= 16; n -= 16, p += 16) x1 = Fold(x1, k3k4, Load(p));

  // 128 bits to 64, then to 32 with k5.
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00), _mm_srli_si128(x, 4));
  // Barrett reduction.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

#undef ORVELLE_CLMUL

bool HasCarrylessMultiply() {
  static const bool kSupported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return kSupported;
}
#endif

}  // namespace

uint32_t Crc32(std::span<const uint8_t> data, uint32_t previous) {
  uint32_t crc = ~previous;
  const uint8_t* p = data.data();
  size_t n = data.size();
#if defined(__x86_64__)
  if (n >= 64 && HasCarrylessMultiply()) {
    const size_t folded = n & ~size_t{15};
    crc = Crc32Folded(crc, p, folded);
    p += folded;
    n -= folded;
  }
#endif
  return ~Crc32Sliced(crc, p, n);
}

uint32_t Crc32(const void* data, size_t size, uint32_t previous) {
  return Crc32(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size), previous);
}

// BLAKE2sp composed from single BLAKE2s instances, on the calling thread: eight leaves (fanout 8,
// depth 2, node offsets 0-7) take the input round-robin in 64-byte stripes, and a root at node depth 1
// hashes the eight leaf digests. libb2's own blake2sp runs the leaves on OpenMP worker threads, which
// outlive the call and would be left running in a library the client unloads.
struct Blake2spHasher::State {
  static constexpr size_t kLeaves = 8;
  static constexpr size_t kStripe = BLAKE2S_BLOCKBYTES;
  static constexpr size_t kRound = kLeaves * kStripe;

  blake2s_state leaves[kLeaves];
  blake2s_state root;
  uint8_t pending[kRound];  // the input of an unfinished round, leaf i's stripe at i * 64
  size_t pending_size = 0;

  static blake2s_param TreeParameters(uint8_t node_offset, uint8_t node_depth) {
    blake2s_param p;
    std::memset(&p, 0, sizeof p);
    p.digest_length = static_cast<uint8_t>(kBlake2spSize);
    p.key_length = 0;
    p.fanout = static_cast<uint8_t>(kLeaves);
    p.depth = 2;
    p.leaf_length = 0;
    p.node_offset[0] = node_offset;
    p.node_depth = node_depth;
    p.inner_length = static_cast<uint8_t>(kBlake2spSize);
    return p;
  }

  void Start() {
    for (size_t i = 0; i < kLeaves; ++i) {
      const blake2s_param p = TreeParameters(static_cast<uint8_t>(i), 0);
      blake2s_init_param(&leaves[i], &p);
      leaves[i].last_node = i == kLeaves - 1;
    }
    const blake2s_param p = TreeParameters(0, 1);
    blake2s_init_param(&root, &p);
    root.last_node = 1;
    pending_size = 0;
  }

  void FeedRound(const uint8_t* round) {
    for (size_t i = 0; i < kLeaves; ++i) blake2s_update(&leaves[i], round + i * kStripe, kStripe);
  }

  void Update(const uint8_t* data, size_t size) {
    if (pending_size > 0) {
      const size_t taken = std::min(size, kRound - pending_size);
      std::memcpy(pending + pending_size, data, taken);
      pending_size += taken;
      data += taken;
      size -= taken;
      if (pending_size < kRound) return;
      FeedRound(pending);
      pending_size = 0;
    }
    // Whole rounds straight from the caller's data, each leaf walking its own stripes.
    const size_t rounds = size / kRound;
    for (size_t i = 0; i < kLeaves; ++i) {
      const uint8_t* stripe = data + i * kStripe;
      for (size_t r = 0; r < rounds; ++r, stripe += kRound) blake2s_update(&leaves[i], stripe, kStripe);
    }
    data += rounds * kRound;
    size -= rounds * kRound;
    std::memcpy(pending, data, size);
    pending_size = size;
  }

  Blake2spDigest Final() {
    uint8_t leaf_digests[kLeaves][kBlake2spSize];
    for (size_t i = 0; i < kLeaves; ++i) {
      const size_t start = i * kStripe;
      if (pending_size > start) blake2s_update(&leaves[i], pending + start, std::min(kStripe, pending_size - start));
      blake2s_final(&leaves[i], leaf_digests[i], kBlake2spSize);
    }
    for (const auto& leaf_digest : leaf_digests) blake2s_update(&root, leaf_digest, kBlake2spSize);
    Blake2spDigest digest{};
    blake2s_final(&root, digest.data(), digest.size());
    Start();
    return digest;
  }
};

Blake2spHasher::Blake2spHasher() : state_(std::make_unique<State>()) { state_->Start(); }

Blake2spHasher::~Blake2spHasher() = default;
Blake2spHasher::Blake2spHasher(Blake2spHasher&&) noexcept = default;
Blake2spHasher& Blake2spHasher::operator=(Blake2spHasher&&) noexcept = default;

void Blake2spHasher::Update(std::span<const uint8_t> data) {
  if (!data.empty()) state_->Update(data.data(), data.size());
}

Blake2spDigest Blake2spHasher::Final() { return state_->Final(); }

Blake2spDigest Blake2sp(std::span<const uint8_t> data) {
  Blake2spHasher hasher;
  hasher.Update(data);
  return hasher.Final();
}

}  // namespace orvelle::crypto

#include "hashes.h"

#include <blake2.h>

#include <algorithm>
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

// The checksums RAR stores: CRC-32 (all versions) and BLAKE2sp (RAR5, optional).
#ifndef ORVELLE_ENGINE_CRYPTO_HASHES_H
#define ORVELLE_ENGINE_CRYPTO_HASHES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace orvelle::crypto {

// CRC-32 (the zip/PNG polynomial 0xEDB88320, reflected, inverted). Streaming: pass the result of the
// previous piece as `previous`; Crc32(b, Crc32(a)) == Crc32(a followed by b). Crc32({}) == 0.
uint32_t Crc32(std::span<const uint8_t> data, uint32_t previous = 0);
uint32_t Crc32(const void* data, size_t size, uint32_t previous = 0);

inline constexpr size_t kBlake2spSize = 32;
using Blake2spDigest = std::array<uint8_t, kBlake2spSize>;

// Streaming BLAKE2sp with a 32-byte digest and no key, as RAR5 stores it. Update any number of
// times, then Final once; after Final the hasher starts over.
class Blake2spHasher {
 public:
  Blake2spHasher();
  ~Blake2spHasher();
  Blake2spHasher(Blake2spHasher&&) noexcept;
  Blake2spHasher& operator=(Blake2spHasher&&) noexcept;
  Blake2spHasher(const Blake2spHasher&) = delete;
  Blake2spHasher& operator=(const Blake2spHasher&) = delete;

  void Update(std::span<const uint8_t> data);
  Blake2spDigest Final();

 private:
  struct State;
  std::unique_ptr<State> state_;  // libb2's state, about 2 KiB; kept off the stack
};

Blake2spDigest Blake2sp(std::span<const uint8_t> data);

}  // namespace orvelle::crypto

#endif

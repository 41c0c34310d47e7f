// AES in CBC mode, 128- or 256-bit key, through libcrypto. RAR pads its encrypted headers and data
// to whole 16-byte blocks and records the real sizes itself, so there is no padding handling here.
#ifndef ORVELLE_ENGINE_CRYPTO_AES_CBC_H
#define ORVELLE_ENGINE_CRYPTO_AES_CBC_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace orvelle::crypto {

inline constexpr size_t kAesBlockSize = 16;

enum class AesDirection { Decrypt, Encrypt };

// One CBC stream. Chaining carries across calls: processing a buffer in pieces gives the same bytes
// as processing it whole. Move-only; the key schedule is wiped on destruction.
class AesCbc {
 public:
  // key must be 16 or 32 bytes, iv 16 bytes; otherwise, or if libcrypto fails, ok() is false.
  AesCbc(AesDirection direction, std::span<const uint8_t> key, std::span<const uint8_t> iv);
  ~AesCbc();
  AesCbc(AesCbc&&) noexcept;
  AesCbc& operator=(AesCbc&&) noexcept;
  AesCbc(const AesCbc&) = delete;
  AesCbc& operator=(const AesCbc&) = delete;

  bool ok() const { return ctx_ != nullptr; }

  // Processes in.size() bytes into out. Returns false, writing nothing, when the stream is not ok,
  // in.size() is not a multiple of 16, or out is smaller than in. in and out may be the same
  // buffer (in place) but must not otherwise overlap.
  bool Process(std::span<const uint8_t> in, std::span<uint8_t> out);
  // In place.
  bool Process(std::span<uint8_t> data) { return Process(data, data); }

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

class AesCbcDecryptor : public AesCbc {
 public:
  AesCbcDecryptor(std::span<const uint8_t> key, std::span<const uint8_t> iv)
      : AesCbc(AesDirection::Decrypt, key, iv) {}
};

class AesCbcEncryptor : public AesCbc {
 public:
  AesCbcEncryptor(std::span<const uint8_t> key, std::span<const uint8_t> iv)
      : AesCbc(AesDirection::Encrypt, key, iv) {}
};

}  // namespace orvelle::crypto

#endif

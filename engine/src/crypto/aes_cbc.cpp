#include "crypto/aes_cbc.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

namespace orvelle::crypto {

struct AesCbc::Context {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~Context() { EVP_CIPHER_CTX_free(ctx); }  // also cleanses the key schedule
};

AesCbc::AesCbc(AesDirection direction, std::span<const uint8_t> key, std::span<const uint8_t> iv) {
  if (iv.size() != kAesBlockSize) return;
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                             : key.size() == 32 ? EVP_aes_256_cbc()
                                                : nullptr;
  if (cipher == nullptr) return;
  auto context = std::make_unique<Context>();
  if (context->ctx == nullptr) return;
  const int encrypt = direction == AesDirection::Encrypt ? 1 : 0;
  if (EVP_CipherInit_ex(context->ctx, cipher, nullptr, key.data(), iv.data(), encrypt) != 1) return;
  // Without this a decryptor holds the last block back for padding removal and an encryptor adds a
  // block of padding; RAR's sizes already cover whole blocks.
  if (EVP_CIPHER_CTX_set_padding(context->ctx, 0) != 1) return;
  ctx_ = std::move(context);
}

AesCbc::~AesCbc() = default;
AesCbc::AesCbc(AesCbc&&) noexcept = default;
AesCbc& AesCbc::operator=(AesCbc&&) noexcept = default;

bool AesCbc::Process(std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (!ctx_ || in.size() % kAesBlockSize != 0 || out.size() < in.size()) return false;
  // libcrypto takes int lengths: feed huge buffers in whole-block pieces below INT_MAX.
  constexpr size_t kMaxPiece = (INT_MAX / kAesBlockSize) * kAesBlockSize;
  size_t done = 0;
  while (done < in.size()) {
    const size_t piece = std::min(in.size() - done, kMaxPiece);
    int written = 0;
    if (EVP_CipherUpdate(ctx_->ctx, out.data() + done, &written, in.data() + done,
                         static_cast<int>(piece)) != 1 ||
        static_cast<size_t>(written) != piece) {
      return false;
    }
    done += piece;
  }
  return true;
}

}  // namespace orvelle::crypto

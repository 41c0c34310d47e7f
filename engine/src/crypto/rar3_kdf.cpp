// The RAR 3.x-4.x key derivation.
//
// Why there is SHA-1 code of our own here: the archiver's SHA-1 transforms whole 64-byte blocks of
// the caller's buffer in place and leaves its expanded message schedule (the last sixteen words,
// least significant byte first as on x86) written over them. The derivation hashes the same
// password-and-salt buffer 0x40000 times, so once that buffer can hold a whole block at the current
// offset of the hash stream (password and salt of 65 bytes or more: passwords of 29 characters and
// up), later rounds hash altered bytes, and keys of archives made with long passwords depend on it.
// libcrypto copies its input and cannot show this, so ScheduleWriteBack() reproduces only the
// damage to the buffer; every digest still comes from libcrypto's SHA-1.
#include "crypto/rar3_kdf_detail.h"

#include <openssl/evp.h>

#include <memory>

#include "crypto/rar_crypto.h"

namespace orvelle::crypto {
namespace {

constexpr uint32_t kRounds = 0x40000;
constexpr uint32_t kIvStep = kRounds / 16;
constexpr size_t kShaBlock = 64;

struct MdContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Replaces a 64-byte block with SHA-1 message schedule words 64-79, as the archiver's in-place
// transform leaves it.
void OverwriteWithSchedule(uint8_t* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    const uint8_t* p = block + 4 * t;
    w[t] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
  }
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  for (int t = 0; t < 16; ++t) {
    const uint32_t v = w[64 + t];
    uint8_t* p = block + 4 * t;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
  SecureWipe(w, sizeof(w));
}

}  // namespace

namespace detail {

size_t ScheduleWriteBack(uint8_t* data, size_t size, uint64_t stream_offset) {
  // The archiver's update: the first (64 - buffered) bytes complete the block it has buffered and are
  // transformed in its own copy; each further whole block is transformed where it lies; the rest is
  // buffered. Only the middle blocks are altered.
  const size_t buffered = static_cast<size_t>(stream_offset % kShaBlock);
  if (buffered + size < kShaBlock) return 0;
  size_t altered = 0;
  for (size_t at = kShaBlock - buffered; at + kShaBlock <= size; at += kShaBlock) {
    OverwriteWithSchedule(data + at);
    ++altered;
  }
  return altered;
}

}  // namespace detail

Rar3Key DeriveRar3KeyUtf16(std::span<const uint8_t> password_utf16le, const Rar3Salt& salt) {
  Rar3Key result;
  SecretBytes input(password_utf16le.data(), password_utf16le.size());
  input.Append(salt.data(), salt.size());
  const size_t size = input.size();

  MdContext ctx(EVP_MD_CTX_new());
  MdContext snapshot(EVP_MD_CTX_new());
  if (!ctx || !snapshot || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1) return result;

  uint8_t digest[EVP_MAX_MD_SIZE];
  uint64_t offset = 0;  // bytes hashed so far
  for (uint32_t round = 0; round < kRounds; ++round) {
    EVP_DigestUpdate(ctx.get(), input.data(), size);
    detail::ScheduleWriteBack(input.data(), size, offset);
    offset += size;
    const uint8_t counter[3] = {static_cast<uint8_t>(round), static_cast<uint8_t>(round >> 8),
                                static_cast<uint8_t>(round >> 16)};
    EVP_DigestUpdate(ctx.get(), counter, sizeof(counter));
    offset += sizeof(counter);
    if (round % kIvStep == 0) {
      EVP_MD_CTX_copy_ex(snapshot.get(), ctx.get());
      EVP_DigestFinal_ex(snapshot.get(), digest, nullptr);
      result.iv[round / kIvStep] = digest[19];  // low byte of the fifth big-endian word
    }
  }
  EVP_DigestFinal_ex(ctx.get(), digest, nullptr);
  for (size_t word = 0; word < 4; ++word) {
    for (size_t byte = 0; byte < 4; ++byte) result.key[word * 4 + byte] = digest[word * 4 + 3 - byte];
  }
  SecureWipe(digest, sizeof(digest));
  return result;
}

Rar3Key DeriveRar3Key(std::string_view password_utf8, const Rar3Salt& salt) {
  const SecretBytes utf16 = PasswordUtf16Le(password_utf8);
  return DeriveRar3KeyUtf16(std::span<const uint8_t>(utf16.data(), utf16.size()), salt);
}

}  // namespace orvelle::crypto

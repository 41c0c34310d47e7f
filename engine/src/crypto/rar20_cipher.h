// The ciphers of RAR before 2.9, keyed by the password's 8-bit bytes alone (no salt): the 2.0 block
// cipher (versions 20 and 26) over 16-byte blocks, and the byte-stream ciphers of versions 15 and 13.
// Each object is one entry's key stream: create a fresh one per encrypted entry; decrypting a stream
// in pieces gives the same bytes as decrypting it whole.
#ifndef ORVELLE_ENGINE_CRYPTO_RAR20_CIPHER_H
#define ORVELLE_ENGINE_CRYPTO_RAR20_CIPHER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvelle::crypto {

inline constexpr size_t kRar20BlockSize = 16;

// The RAR 2.0 cipher: a 32-round Feistel network over four 32-bit words whose S-box is shuffled and
// whose key is set up from the password; after each block the key absorbs the block's ciphertext.
class Rar20Cipher {
 public:
  // Only the first 127 password bytes count.
  explicit Rar20Cipher(std::span<const uint8_t> password);
  explicit Rar20Cipher(std::string_view password)
      : Rar20Cipher(std::span(reinterpret_cast<const uint8_t*>(password.data()), password.size())) {}
  ~Rar20Cipher();

  // Whole blocks in place: size / 16 blocks; a remainder of size % 16 bytes is left untouched (an
  // encrypted entry's packed size is always a multiple of 16).
  void DecryptBlocks(uint8_t* data, size_t size);
  void EncryptBlocks(uint8_t* data, size_t size);

 private:
  void RunRounds(uint8_t* block, bool reverse) const;
  void EncryptBlock(uint8_t* block);
  void DecryptBlock(uint8_t* block);
  void AbsorbCiphertext(const uint8_t* block);
  uint32_t Substitute(uint32_t word) const;

  std::array<uint32_t, 4> key_{};
  std::array<uint8_t, 256> sbox_{};
};

using Rar20Decryptor = Rar20Cipher;

// The RAR 1.5 stream cipher (version 15): each byte is XORed with a 16-bit key state's high byte.
class Rar15Decryptor {
 public:
  explicit Rar15Decryptor(std::span<const uint8_t> password);
  ~Rar15Decryptor();
  // Applying it twice from the same state gives the input back: it also encrypts.
  void Decrypt(uint8_t* data, size_t size);

 private:
  std::array<uint16_t, 4> key_{};
};

// The RAR 1.3 stream cipher (version 13): each byte minus a running 8-bit sum.
class Rar13Decryptor {
 public:
  explicit Rar13Decryptor(std::span<const uint8_t> password);
  ~Rar13Decryptor();
  void Decrypt(uint8_t* data, size_t size);

 private:
  uint8_t sum_ = 0;
  uint8_t step_ = 0;
  uint8_t stride_ = 0;
};

}  // namespace orvelle::crypto

#endif

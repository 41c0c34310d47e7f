#include "rar20_cipher.h"

#include <algorithm>
#include <bit>
#include <utility>

#include <openssl/crypto.h>

#include "common/little_endian.h"

namespace orvelle::crypto {
namespace {

using orvelle::engine::LoadLe32;
using orvelle::engine::StoreLe32;

// The CRC-32 table (reflected polynomial 0xEDB88320): the old ciphers draw their key mixing from it.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// The S-box before the password shuffles it.
constexpr std::array<uint8_t, 256> kInitialSbox = {
    215, 19,  149, 35,  73,  197, 192, 205, 249, 28,  16,  119, 48,  221, 2,   42,  232, 1,   177, 233, 14,  88,
    219, 25,  223, 195, 244, 90,  87,  239, 153, 137, 255, 199, 147, 70,  92,  66,  246, 13,  216, 40,  62,  29,
    217, 230, 86,  6,   71,  24,  171, 196, 101, 113, 218, 123, 93,  91,  163, 178, 202, 67,  44,  235, 107, 250,
    75,  234, 49,  167, 125, 211, 83,  114, 157, 144, 32,  193, 143, 36,  158, 124, 247, 187, 89,  214, 141, 47,
    121, 228, 61,  130, 213, 194, 174, 251, 97,  110, 54,  229, 115, 57,  152, 94,  105, 243, 212, 55,  209, 245,
    63,  11,  164, 200, 31,  156, 81,  176, 227, 21,  76,  99,  139, 188, 127, 17,  248, 51,  207, 120, 189, 210,
    8,   226, 41,  72,  183, 203, 135, 165, 166, 60,  98,  7,   122, 38,  155, 170, 69,  172, 252, 238, 39,  134,
    59,  128, 236, 27,  240, 80,  131, 3,   85,  206, 145, 79,  154, 142, 159, 220, 201, 133, 74,  64,  20,  129,
    224, 185, 138, 103, 173, 182, 43,  34,  254, 82,  198, 151, 231, 180, 58,  10,  118, 26,  102, 12,  50,  132,
    22,  191, 136, 111, 162, 179, 45,  4,   148, 108, 161, 56,  78,  126, 242, 222, 15,  175, 146, 23,  33,  241,
    181, 190, 77,  225, 0,   46,  169, 186, 68,  95,  237, 65,  53,  208, 253, 168, 9,   18,  100, 52,  116, 184,
    160, 96,  109, 37,  30,  106, 140, 104, 150, 5,   204, 117, 112, 84};

constexpr std::array<uint32_t, 4> kInitialKey = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};
constexpr size_t kMaxPasswordBytes = 127;

}  // namespace

Rar20Cipher::Rar20Cipher(std::span<const uint8_t> password) {
  key_ = kInitialKey;
  sbox_ = kInitialSbox;
  // Zero padding: the shuffle pairs bytes and the key setup encrypts whole blocks.
  std::array<uint8_t, kMaxPasswordBytes + 1> padded{};
  const size_t length = std::min(password.size(), kMaxPasswordBytes);
  std::copy_n(password.begin(), length, padded.begin());

  for (uint32_t round = 0; round < 256; ++round) {
    for (size_t i = 0; i < length; i += 2) {
      uint32_t from = kCrcTable[(padded[i] - round) & 0xFF] & 0xFF;
      const uint32_t until = kCrcTable[(padded[i + 1] + round) & 0xFF] & 0xFF;
      for (uint32_t step = 1; from != until; from = (from + 1) & 0xFF, ++step) {
        std::swap(sbox_[from], sbox_[(from + i + step) & 0xFF]);
      }
    }
  }
  for (size_t offset = 0; offset < length; offset += kRar20BlockSize) EncryptBlock(&padded[offset]);
  OPENSSL_cleanse(padded.data(), padded.size());
}

Rar20Cipher::~Rar20Cipher() {
  OPENSSL_cleanse(key_.data(), sizeof(key_));
  OPENSSL_cleanse(sbox_.data(), sizeof(sbox_));
}

uint32_t Rar20Cipher::Substitute(uint32_t word) const {
  return uint32_t{sbox_[word & 0xFF]} | uint32_t{sbox_[(word >> 8) & 0xFF]} << 8 |
         uint32_t{sbox_[(word >> 16) & 0xFF]} << 16 | uint32_t{sbox_[word >> 24]} << 24;
}

void Rar20Cipher::AbsorbCiphertext(const uint8_t* block) {
  for (size_t i = 0; i < kRar20BlockSize; i += 4) {
    for (size_t k = 0; k < 4; ++k) key_[k] ^= kCrcTable[block[i + k]];
  }
}

// The 32 rounds over one block in place; decryption runs the same rounds with the key words in reverse.
void Rar20Cipher::RunRounds(uint8_t* block, bool reverse) const {
  uint32_t a = LoadLe32(block) ^ key_[0];
  uint32_t b = LoadLe32(block + 4) ^ key_[1];
  uint32_t c = LoadLe32(block + 8) ^ key_[2];
  uint32_t d = LoadLe32(block + 12) ^ key_[3];
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t k = key_[(reverse ? 31 - i : i) & 3];
    const uint32_t next_c = a ^ Substitute((c + std::rotl(d, 11)) ^ k);
    const uint32_t next_d = b ^ Substitute((d ^ std::rotl(c, 17)) + k);
    a = c;
    b = d;
    c = next_c;
    d = next_d;
  }
  StoreLe32(block, c ^ key_[0]);
  StoreLe32(block + 4, d ^ key_[1]);
  StoreLe32(block + 8, a ^ key_[2]);
  StoreLe32(block + 12, b ^ key_[3]);
}

void Rar20Cipher::EncryptBlock(uint8_t* block) {
  RunRounds(block, false);
  AbsorbCiphertext(block);
}

void Rar20Cipher::DecryptBlock(uint8_t* block) {
  std::array<uint8_t, kRar20BlockSize> ciphertext;
  std::copy_n(block, kRar20BlockSize, ciphertext.begin());
  RunRounds(block, true);
  AbsorbCiphertext(ciphertext.data());
}

void Rar20Cipher::DecryptBlocks(uint8_t* data, size_t size) {
  for (size_t offset = 0; offset + kRar20BlockSize <= size; offset += kRar20BlockSize) DecryptBlock(data + offset);
}

void Rar20Cipher::EncryptBlocks(uint8_t* data, size_t size) {
  for (size_t offset = 0; offset + kRar20BlockSize <= size; offset += kRar20BlockSize) EncryptBlock(data + offset);
}

Rar15Decryptor::Rar15Decryptor(std::span<const uint8_t> password) {
  uint32_t crc = 0xFFFFFFFFu;  // the CRC register, not inverted at the end
  for (uint8_t byte : password) crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  key_[0] = static_cast<uint16_t>(crc);
  key_[1] = static_cast<uint16_t>(crc >> 16);
  for (uint8_t byte : password) {
    key_[2] = static_cast<uint16_t>(key_[2] ^ byte ^ kCrcTable[byte]);
    key_[3] = static_cast<uint16_t>(key_[3] + byte + (kCrcTable[byte] >> 16));
  }
}

Rar15Decryptor::~Rar15Decryptor() { OPENSSL_cleanse(key_.data(), sizeof(key_)); }

void Rar15Decryptor::Decrypt(uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    key_[0] = static_cast<uint16_t>(key_[0] + 0x1234);
    const uint32_t mix = kCrcTable[(key_[0] >> 1) & 0xFF];
    key_[1] = static_cast<uint16_t>(key_[1] ^ mix);
    key_[2] = static_cast<uint16_t>(key_[2] - (mix >> 16));
    key_[0] = static_cast<uint16_t>(key_[0] ^ key_[2]);
    key_[3] = static_cast<uint16_t>(std::rotr(key_[3], 1) ^ key_[1]);
    key_[3] = std::rotr(key_[3], 1);
    key_[0] = static_cast<uint16_t>(key_[0] ^ key_[3]);
    data[i] = static_cast<uint8_t>(data[i] ^ (key_[0] >> 8));
  }
}

Rar13Decryptor::Rar13Decryptor(std::span<const uint8_t> password) {
  for (uint8_t byte : password) {
    sum_ = static_cast<uint8_t>(sum_ + byte);
    step_ = static_cast<uint8_t>(step_ ^ byte);
    stride_ = std::rotl(static_cast<uint8_t>(stride_ + byte), 1);
  }
}

Rar13Decryptor::~Rar13Decryptor() {
  sum_ = step_ = stride_ = 0;
}

void Rar13Decryptor::Decrypt(uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    step_ = static_cast<uint8_t>(step_ + stride_);
    sum_ = static_cast<uint8_t>(sum_ + step_);
    data[i] = static_cast<uint8_t>(data[i] - sum_);
  }
}

}  // namespace orvelle::crypto

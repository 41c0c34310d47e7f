// One encrypted header read as plain bytes. On disk the header is a prefix (the RAR 3.x-4.x salt or
// the RAR5 IV) and then the header encrypted with AES-CBC, padded to whole 16-byte blocks. This reader
// presents the decrypted header at the block's own offset, so the ordinary parsers read it unchanged;
// the walker then moves the data offsets past the prefix and the padding (see StoredSize).
#ifndef ORVELLE_ENGINE_ENCRYPTED_HEADER_READER_H
#define ORVELLE_ENGINE_ENCRYPTED_HEADER_READER_H

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/aes_cbc.h"
#include "crypto/secret.h"
#include "volume/volume_file.h"

namespace orvelle::engine {

// AES-CBC decryption of many headers under one key, each with its own IV, on one libcrypto context:
// setting a context up costs more than decrypting a small header, and an archive of many files has
// many headers. A CBC context decrypts a block as D(block) XOR (the ciphertext block it saw last), so
// a new chain is started by correcting the first block it gives with that block XOR the wanted IV.
class HeaderCipher {
 public:
  explicit HeaderCipher(std::span<const uint8_t> key);
  bool ok() const { return decryptor_.ok(); }
  bool HasKey(std::span<const uint8_t> key) const;
  // The next Process starts a fresh chain at iv.
  void Restart(std::span<const uint8_t, 16> iv);
  // Decrypts whole blocks in place, continuing the current chain. False when libcrypto fails.
  bool Process(std::span<uint8_t> data);

 private:
  crypto::SecretBytes key_;
  crypto::AesCbcDecryptor decryptor_;
  std::array<uint8_t, 16> context_chain_{};  // the ciphertext block the context saw last (or its IV)
  std::array<uint8_t, 16> wanted_iv_{};
  bool restarting_ = false;
};

class EncryptedHeaderReader : public HeaderByteReader {
 public:
  // ciphertext: the volume's bytes (through the walker's read-ahead, so that a walk over many small
  // headers costs few system calls); block_offset: where the block (its prefix) starts; prefix_size:
  // bytes before the ciphertext.
  EncryptedHeaderReader(HeaderByteReader& ciphertext, int64_t block_offset, int64_t prefix_size,
                        HeaderCipher& cipher);

  // Decrypts as far as the request needs. Bytes before the block are not part of it: ERAR_BAD_DATA.
  Status Read(int64_t offset, void* buffer, size_t n) override;
  // The end of the ciphertext as seen from the block's offset.
  int64_t FileSize() const override;

  // Bytes the block takes on disk before its data when its decrypted header is header_size long.
  int64_t StoredSize(int64_t header_size) const;

 private:
  HeaderByteReader& ciphertext_;
  int64_t block_offset_;
  int64_t prefix_size_;
  HeaderCipher& cipher_;
  std::vector<uint8_t> plain_;  // decrypted bytes from the block's offset on
};

}  // namespace orvelle::engine

#endif

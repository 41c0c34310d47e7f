// The decrypted packed data of an entry encrypted with a cipher from before RAR 2.9: the 2.0 block
// cipher or the 1.5 and 1.3 stream ciphers. Their state runs through the whole entry, so the data is
// decrypted front to back; a read behind what was decrypted starts over from the first byte. Decoders
// and stored copies read forward, so that never costs more than one pass.
#ifndef ORVELLE_ENGINE_CRYPTO_LEGACY_DECRYPTED_SOURCE_H
#define ORVELLE_ENGINE_CRYPTO_LEGACY_DECRYPTED_SOURCE_H

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "byte_source.h"
#include "crypto/rar20_cipher.h"
#include "crypto/secret.h"

namespace orvelle::engine {

class LegacyDecryptedSource final : public ByteSource {
 public:
  // unpack_version: 20 and up the 2.0 cipher, 15 the 1.5 one, below that the 1.3 one. password: the
  // password's bytes as the archiver keyed them.
  LegacyDecryptedSource(std::shared_ptr<ByteSource> cipher, uint32_t unpack_version, crypto::SecretBytes password);
  ~LegacyDecryptedSource() override;

  // The 2.0 cipher works on whole 16-byte blocks: a trailing partial block cannot be decrypted.
  uint64_t Size() const override { return size_; }
  Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override;

 private:
  void Restart();
  // Decrypts the next chunk after the buffered one into the buffer.
  Status Advance();

  std::shared_ptr<ByteSource> cipher_;
  uint32_t version_;
  crypto::SecretBytes password_;
  uint64_t size_ = 0;
  std::variant<std::monostate, crypto::Rar20Cipher, crypto::Rar15Decryptor, crypto::Rar13Decryptor> state_;
  std::vector<uint8_t> chunk_;  // decrypted bytes [chunk_start_, chunk_start_ + chunk_.size())
  uint64_t chunk_start_ = 0;
};

}  // namespace orvelle::engine

#endif

// The decrypted packed data of one encrypted entry. Its parts (one per volume of a split file) form
// one AES-CBC stream, padded to whole 16-byte blocks; reads at any offset decrypt just the blocks they
// cover, so no decoder and no stored copy ever sees ciphertext.
#ifndef ORVELLE_ENGINE_DECRYPTED_SOURCE_H
#define ORVELLE_ENGINE_DECRYPTED_SOURCE_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "crypto/archive_keys.h"
#include "crypto/aes_cbc.h"
#include "byte_source.h"

namespace orvelle::engine {

class DecryptedSource : public ByteSource {
 public:
  DecryptedSource(std::shared_ptr<ByteSource> cipher, const EntryDataKey& key);

  // The packed size cut to whole blocks (a trailing partial block cannot be decrypted).
  uint64_t Size() const override { return static_cast<uint64_t>(size_); }
  Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override;

 private:
  std::shared_ptr<ByteSource> cipher_;
  int64_t size_ = 0;
  crypto::SecretBytes key_;
  std::array<uint8_t, 16> iv_{};
  // Reads usually follow one another: the stream then just goes on from where the last read ended.
  std::optional<crypto::AesCbcDecryptor> sequential_;
  int64_t sequential_end_ = -1;
  std::vector<uint8_t> scratch_;
};

}  // namespace orvelle::engine

#endif

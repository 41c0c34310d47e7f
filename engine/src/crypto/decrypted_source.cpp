#include "crypto/decrypted_source.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace orvelle::engine {
namespace {

constexpr auto kBlock = static_cast<int64_t>(crypto::kAesBlockSize);

// Where RAR5 compressed data really ends inside its padded, decrypted form, or -1 when the block
// headers do not lead to a last block within it. The data is a chain of blocks, each with a header
// of a flags byte (bits 3-4: size bytes minus one, bit 6: last block), a check byte and the block's
// size; a decoder given the padding after the last block reads it as one more, broken, block.
int64_t Rar5CompressedLength(ByteSource& data) {
  const auto size = static_cast<int64_t>(data.Size());
  int64_t position = 0;
  while (position < size) {
    uint8_t header[5] = {};
    Result<size_t> read = data.ReadAt(static_cast<uint64_t>(position), header, sizeof header);
    const int64_t got = read.ok() ? static_cast<int64_t>(*read) : 0;
    if (got < 3) return -1;
    const uint8_t flags = header[0];
    const int size_bytes = ((flags >> 3) & 3) + 1;
    if (size_bytes == 4 || got < 2 + size_bytes) return -1;
    uint8_t check = 0x5A ^ flags;
    int64_t block_size = 0;
    for (int i = 0; i < size_bytes; ++i) {
      block_size |= static_cast<int64_t>(header[2 + i]) << (8 * i);
      check ^= header[2 + i];
    }
    if (check != header[1]) return -1;
    position += 2 + size_bytes + block_size;
    if (flags & 0x40) return position <= size ? position : -1;
  }
  return -1;
}

}  // namespace

DecryptedSource::DecryptedSource(const std::vector<DataPart>& cipher_parts, const EntryDataKey& key)
    : key_(key.aes_key.data(), key.aes_key_size), iv_(key.iv) {
  for (const DataPart& part : cipher_parts) {
    if (part.file) {
      cipher_.AddFileRange(part.file, part.offset, part.size);
    } else if (part.source) {
      cipher_.AddSourceRange(part.source, part.offset, part.size);
    } else {
      cipher_.AddBytes(part.bytes);
    }
  }
  size_ = cipher_.Size() / kBlock * kBlock;
}

Result<size_t> DecryptedSource::ReadAt(uint64_t offset_in, void* buffer, size_t n) {
  if (offset_in >= static_cast<uint64_t>(size_) || n == 0) return size_t{0};
  const auto offset = static_cast<int64_t>(offset_in);
  const int64_t end = std::min(size_, offset + static_cast<int64_t>(n));
  const int64_t first_block = offset / kBlock * kBlock;
  const int64_t last_block_end = (end + kBlock - 1) / kBlock * kBlock;

  if (!sequential_ || first_block != sequential_end_) {
    // CBC: a block decrypts with the ciphertext block before it as its IV.
    std::array<uint8_t, 16> iv = iv_;
    if (first_block > 0) {
      Result<size_t> got = cipher_.ReadAt(static_cast<uint64_t>(first_block - kBlock), iv.data(), iv.size());
      if (!got.ok()) return got.status();
      if (*got != iv.size()) return size_t{0};  // the data ends before the block: nothing to decrypt
    }
    sequential_.emplace(std::span<const uint8_t>(key_.data(), key_.size()), iv);
    if (!sequential_->ok()) {
      sequential_.reset();
      return Status(ERAR_NO_MEMORY);
    }
  }
  scratch_.resize(static_cast<size_t>(last_block_end - first_block));
  Result<size_t> got = cipher_.ReadAt(static_cast<uint64_t>(first_block), scratch_.data(), scratch_.size());
  if (!got.ok()) {
    sequential_.reset();
    sequential_end_ = -1;
    return got.status();
  }
  // Only whole blocks decrypt; a volume shorter than its header said ends the data early.
  const auto whole = static_cast<int64_t>(*got) / kBlock * kBlock;
  if (whole <= 0 || !sequential_->Process(std::span<uint8_t>(scratch_.data(), static_cast<size_t>(whole)))) {
    sequential_.reset();
    sequential_end_ = -1;
    return size_t{0};
  }
  sequential_end_ = first_block + whole;
  const int64_t available = std::min(end, first_block + whole) - offset;
  if (available <= 0) return size_t{0};
  std::memcpy(buffer, scratch_.data() + (offset - first_block), static_cast<size_t>(available));
  return static_cast<size_t>(available);
}

void UseDecryptedParts(const EntryDataKey& key, PlainEntry* entry) {
  auto source = std::make_shared<DecryptedSource>(entry->parts, key);
  ArchiveEntry& header = entry->header;
  auto size = static_cast<int64_t>(source->Size());
  if (header.method == 0 && !header.unknown_size && header.unpacked_size < static_cast<uint64_t>(size)) {
    size = static_cast<int64_t>(header.unpacked_size);
  }
  if (header.method != 0 && (header.codec == Codec::Rar50 || header.codec == Codec::Rar70)) {
    const int64_t compressed = Rar5CompressedLength(*source);
    if (compressed >= 0) size = compressed;
  }
  DataPart part;
  part.source = std::move(source);
  part.size = size;
  entry->parts.assign(1, std::move(part));
  header.packed_size = static_cast<uint64_t>(size);
  if (key.mac_checksums) header.rar5_file_flags &= ~uint64_t{0x04};
}

}  // namespace orvelle::engine

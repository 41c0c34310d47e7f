/*
 * Collects each file entry's packed bytes from RAR5 volumes with the engine's own block parser, so
 * decoder tests can feed raw compressed data straight to a decoder. For each volume it finds the
 * signature, reads the main header, then walks blocks from the main header's next offset until an
 * end block or the end-of-archive status, skipping every block that is not a file. A file block
 * marked split_before appends its bytes to the previous entry instead of starting a new one, so
 * volumes must be given in order.
 */
#include "rar5_packed_entries.h"

#include <algorithm>
#include <cstring>

#include "decode/byte_sources.h"
#include "format/rar5_format.h"
#include "volume/volume_file.h"

namespace orvelle::engine::decode_test {

std::shared_ptr<ByteSource> SourceOf(std::vector<unsigned char> bytes) {
  return std::make_shared<MemoryByteSource>(std::move(bytes));
}

bool ReadRar5PackedEntries(const std::vector<std::string>& volume_paths, std::vector<PackedEntry>* entries) {
  entries->clear();
  for (const std::string& path : volume_paths) {
    Result<std::shared_ptr<VolumeFile>> opened = VolumeFile::Open(path);
    if (!opened.ok()) return false;
    std::shared_ptr<VolumeFile> file = std::move(*opened);
    Result<SignaturePosition> signature = FindSignature(*file, 0);
    if (!signature.ok()) return false;
    // A volume without a RAR5 signature ends the whole read with success, keeping the entries
    // earlier volumes gave and ignoring later volumes.
    if (signature->format != ArchiveFormat::Rar5) return true;
    PlainHeaderReader reader(*file);
    // The main header starts right after the signature bytes.
    Result<MainHeader> main = ReadRar5MainHeader(reader, signature->offset + static_cast<int64_t>(kRar5SignatureSize));
    if (!main.ok()) return false;
    if (main->info.encrypted_headers) return true;  // nothing readable without the password
    int64_t offset = main->next_offset;
    for (;;) {
      Result<Block> read = ReadRar5Block(reader, offset);
      // The status is checked before ok(), so running out of blocks is a normal end rather than a
      // failure.
      if (read.status() == ERAR_END_ARCHIVE) break;
      if (!read.ok()) return false;
      const Block& block = *read;
      // The offset advances before the kind checks, so a skipped block cannot make the walk loop
      // on it.
      offset = block.next_offset;
      if (block.kind == Block::Kind::End) break;
      if (block.kind != Block::Kind::File) continue;
      std::vector<unsigned char> part(static_cast<size_t>(block.entry.packed_size));
      Result<size_t> got = file->ReadAt(block.entry.data_offset, part.data(), part.size());
      // A short read fails the call, but the entries already collected stay in the output vector.
      if (!got.ok() || *got != part.size()) return false;
      // A split part with no earlier entry, as in a volume that starts mid-file, falls through and
      // becomes a new entry of its own.
      if (block.entry.split_before && !entries->empty()) {
        std::vector<unsigned char>& packed = entries->back().packed;
        packed.insert(packed.end(), part.begin(), part.end());
        // The last part carries the whole file's checksum.
        entries->back().header.crc32 = block.entry.crc32;
        entries->back().header.hash_kind = block.entry.hash_kind;
        entries->back().header.blake2 = block.entry.blake2;
        continue;
      }
      entries->push_back(PackedEntry{block.entry, std::move(part)});
    }
  }
  return true;
}

}  // namespace orvelle::engine::decode_test

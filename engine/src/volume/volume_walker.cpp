#include "volume/volume_walker.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <span>

#include "crypto/encrypted_header_reader.h"
#include "format/rar4_format.h"
#include "format/rar5_format.h"
#include "volume/volume_names.h"

namespace orvelle::engine {
namespace {

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

Status VolumeWalker::Open(const std::string& path) {
  Status opened = OpenVolume(path, true);
  naming_base_ = path;
  return opened;
}

Status VolumeWalker::OpenVolume(const std::string& path, bool first) {
  Result<std::shared_ptr<VolumeFile>> opened = VolumeFile::Open(path);
  if (!opened.ok()) return opened.status();
  std::shared_ptr<VolumeFile> file = std::move(*opened);
  // A file that cannot even be read as far as a signature is no archive to the client either.
  Result<SignaturePosition> signature = FindSignature(*file, 0);
  if (!signature.ok()) return ERAR_BAD_ARCHIVE;
  Status first_failure = kOk;
  for (;;) {
    Result<int64_t> next = ReadMainHeaderAt(*file, signature->offset, signature->format, first);
    if (next.ok()) {
      position_ = *next;
      break;
    }
    if (first_failure.ok()) first_failure = next.status();
    // A file that starts with the signature is the archive itself, damaged or not. Behind an executable
    // stub the first signature may be bytes of the stub: the archive is the first one followed by a
    // valid main header.
    if (signature->offset == 0) return first_failure;
    signature = FindSignature(*file, signature->offset + 1);
    if (!signature.ok()) return first_failure;
  }
  visited_.emplace(file->device(), file->inode());
  volume_ = std::move(file);
  last_file_split_after_ = false;
  seen_end_block_ = false;
  return kOk;
}

Result<int64_t> VolumeWalker::ReadMainHeaderAt(const VolumeFile& file, int64_t signature, ArchiveFormat format,
                                               bool first) {
  if (!first && format != info_.format) return Status(ERAR_BAD_ARCHIVE);
  if (visited_.count({file.device(), file.inode()}) != 0) return Status(ERAR_EOPEN);
  auto reader = std::make_unique<PlainHeaderReader>(file);
  Result<MainHeader> main = format == ArchiveFormat::Rar4
                                ? ReadRar4MainHeader(*reader, signature + static_cast<int64_t>(kRar4SignatureSize))
                                : ReadRar5MainHeader(*reader, signature + static_cast<int64_t>(kRar5SignatureSize));
  if (!main.ok()) return main.status();
  reader_ = std::move(reader);
  info_ = std::move(main->info);
  return main->next_offset;
}

bool VolumeWalker::TryOpenCandidate(const std::string& path) {
  if (!FileExists(path)) return false;
  return OpenVolume(path, false).ok();
}

Status VolumeWalker::MoveToNextVolume() {
  const std::string& current = naming_base_;
  const bool new_scheme = info_.format == ArchiveFormat::Rar5 || (info_.flags & ROADF_NEWNUMBERING);
  const std::string preferred = new_scheme ? NextVolumeNameNewScheme(current) : NextVolumeNameOldScheme(current);
  const std::string other = new_scheme ? NextVolumeNameOldScheme(current) : NextVolumeNameNewScheme(current);
  std::string expected = preferred;
  bool opened = TryOpenCandidate(preferred);
  if (!opened && TryOpenCandidate(other)) {
    opened = true;
    expected = other;
  }
  if (!opened) {
    std::string asked = preferred.empty() ? other : preferred;
    int failures = 0;
    while (!opened) {
      if (!callbacks_->AskForVolume(&asked)) return ERAR_EOPEN;
      opened = TryOpenCandidate(asked);
      // A client that keeps handing back a name that cannot be opened would otherwise be asked forever.
      if (!opened && ++failures >= 2) return ERAR_EOPEN;
    }
  }
  naming_base_ = expected.empty() ? volume_->path() : expected;
  ++volume_number_;
  if (notify_moves_ && !callbacks_->NotifyVolume(volume_->path())) return ERAR_EOPEN;
  return kOk;
}

Result<Block> VolumeWalker::ReadEncryptedBlockAt(int64_t offset) {
  if (offset >= volume_->size()) return Status(ERAR_END_ARCHIVE);
  const bool rar4 = info_.format == ArchiveFormat::Rar4;
  const size_t prefix_size = rar4 ? crypto::kRar3SaltSize : crypto::kAesBlockSize;
  uint8_t prefix[crypto::kAesBlockSize] = {};
  ORVELLE_RETURN_IF_ERROR(reader_->Read(offset, prefix, prefix_size));

  std::array<uint8_t, 32> key{};
  size_t key_size = 0;
  std::array<uint8_t, 16> iv{};
  if (rar4) {
    crypto::Rar3Salt salt{};
    std::copy_n(prefix, salt.size(), salt.begin());
    Result<crypto::Rar3Key> rar3 = keys_->Rar3(salt);
    if (!rar3.ok()) return rar3.status();
    std::copy(rar3->key.begin(), rar3->key.end(), key.begin());
    key_size = rar3->key.size();
    iv = rar3->iv;
  } else {
    const std::array<uint8_t, 12>* check = info_.header_has_check_value ? &info_.header_check_value : nullptr;
    Result<crypto::Rar5Keys> rar5 = keys_->Rar5(info_.header_salt, info_.header_kdf_log2, check);
    if (!rar5.ok()) return rar5.status();
    key = rar5->key;
    key_size = rar5->key.size();
    std::copy_n(prefix, iv.size(), iv.begin());
  }
  const std::span<const uint8_t> key_bytes(key.data(), key_size);
  if (!header_cipher_ || !header_cipher_->HasKey(key_bytes)) header_cipher_ = std::make_unique<HeaderCipher>(key_bytes);
  crypto::SecureWipe(key.data(), key.size());
  header_cipher_->Restart(iv);
  EncryptedHeaderReader reader(*reader_, offset, static_cast<int64_t>(prefix_size), *header_cipher_);
  Result<Block> read = rar4 ? ReadRar4Block(reader, offset) : ReadRar5Block(reader, offset);
  if (!read.ok()) {
    if (read.status() == ERAR_BAD_DATA && rar4 && !header_password_proven_) return Status(ERAR_BAD_PASSWORD);
    return read.status();
  }
  Block& block = *read;
  // Blocks of other kinds carry no header check here, so a wrong key could pass them off as one (about
  // one in forty tries, then failing one block later as damage): until a checked block has decrypted,
  // such a block means a wrong password.
  if (rar4 && !header_password_proven_ && block.kind == Block::Kind::Other) return Status(ERAR_BAD_PASSWORD);
  header_password_proven_ = true;

  // The parsers counted the decrypted header; on disk it has the prefix and the padding too.
  const int64_t shift = reader.StoredSize(block.header_size) - block.header_size;
  block.next_offset += shift;
  if (block.kind == Block::Kind::File || block.kind == Block::Kind::Service) block.entry.data_offset += shift;
  if (block.kind == Block::Kind::Main) info_.flags = block.archive_flags | ROADF_ENCHEADERS;
  return read;
}

Result<Block> VolumeWalker::ReadBlockAt(int64_t offset) {
  if (info_.encrypted_headers) return ReadEncryptedBlockAt(offset);
  return info_.format == ArchiveFormat::Rar4 ? ReadRar4Block(*reader_, offset) : ReadRar5Block(*reader_, offset);
}

Result<Block> VolumeWalker::PeekBlock() {
  if (seen_end_block_) return Status(ERAR_END_ARCHIVE);
  return ReadBlockAt(position_);
}

Result<Block> VolumeWalker::NextBlock() {
  for (;;) {
    if (pending_move_) {
      ORVELLE_RETURN_IF_ERROR(MoveToNextVolume());
      pending_move_ = false;
    }
    // The block before claimed data beyond the end of its volume: the archive is cut or lies.
    if (!seen_end_block_ && position_ > volume_->size()) return Status(ERAR_BAD_DATA);
    Result<Block> read = seen_end_block_ ? Result<Block>(Status(ERAR_END_ARCHIVE)) : ReadBlockAt(position_);
    if (read.ok() && read->kind == Block::Kind::End) {
      seen_end_block_ = true;
      if (read->more_volumes) {
        pending_move_ = true;
        continue;
      }
      return Status(ERAR_END_ARCHIVE);
    }
    if (read.status() == ERAR_END_ARCHIVE) {
      // Old volumes may lack an end block: a file continued beyond this volume says another one follows.
      if ((info_.flags & ROADF_VOLUME) && last_file_split_after_ && !seen_end_block_) {
        pending_move_ = true;
        continue;
      }
      return Status(ERAR_END_ARCHIVE);
    }
    if (!read.ok()) return read.status();
    position_ = read->next_offset;
    if (read->kind == Block::Kind::File) last_file_split_after_ = read->entry.split_after;
    return read;
  }
}

}  // namespace orvelle::engine

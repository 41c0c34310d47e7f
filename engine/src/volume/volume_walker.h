// Walks the blocks of an archive across its volumes: finds and opens each next volume (asking the client
// when it cannot), and hands out blocks in order.
#ifndef ORVELLE_ENGINE_VOLUME_WALKER_H
#define ORVELLE_ENGINE_VOLUME_WALKER_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "format/archive_entry.h"
#include "common/result.h"
#include "crypto/archive_keys.h"
#include "session/client_callbacks.h"
#include "crypto/encrypted_header_reader.h"
#include "volume/volume_file.h"

namespace orvelle::engine {

class VolumeWalker {
 public:
  // callbacks and keys outlive the walker. notify_moves: tell the client after each move to another
  // volume.
  VolumeWalker(ClientCallbacks* callbacks, ArchiveKeys* keys, bool notify_moves)
      : callbacks_(callbacks), keys_(keys), notify_moves_(notify_moves) {}

  // Opens the first volume to walk: ERAR_EOPEN when it cannot be opened, ERAR_BAD_ARCHIVE when it is no
  // RAR archive.
  Status Open(const std::string& path);

  const ArchiveInfo& info() const { return info_; }
  const std::string& volume_path() const { return volume_->path(); }
  const std::shared_ptr<const VolumeFile>& volume() const { return volume_; }
  int volume_number() const { return volume_number_; }
  int64_t position() const { return position_; }

  // The next block, moving into the next volume when this one ends and the archive goes on;
  // ERAR_END_ARCHIVE at the end of the archive.
  Result<Block> NextBlock();
  // The block at the current position without moving on, and without changing volumes;
  // ERAR_END_ARCHIVE when the volume ends there.
  Result<Block> PeekBlock();
  // The block at offset in the current volume, decrypted when the headers are, without moving on.
  Result<Block> PeekBlockAt(int64_t offset) { return ReadBlockAt(offset); }
  // Moves to the next volume (asking the client when needed); ERAR_EOPEN when it is missing.
  Status MoveToNextVolume();

 private:
  Status OpenVolume(const std::string& path, bool first);
  // Reads the main header after the signature at `signature` and takes the volume's header reader and
  // information from it; the offset of the first block after it.
  Result<int64_t> ReadMainHeaderAt(const VolumeFile& file, int64_t signature, ArchiveFormat format, bool first);
  Result<Block> ReadBlockAt(int64_t offset);
  Result<Block> ReadEncryptedBlockAt(int64_t offset);
  bool TryOpenCandidate(const std::string& path);

  ClientCallbacks* callbacks_;
  ArchiveKeys* keys_;
  bool notify_moves_;
  // RAR 3.x-4.x headers carry no password check: until one encrypted header has decrypted to a valid
  // one, a header that does not is blamed on the password.
  bool header_password_proven_ = false;
  std::unique_ptr<HeaderCipher> header_cipher_;  // kept from header to header while the key stays
  std::shared_ptr<const VolumeFile> volume_;
  std::unique_ptr<HeaderByteReader> reader_;
  ArchiveInfo info_;
  int64_t position_ = 0;
  int volume_number_ = 0;
  bool last_file_split_after_ = false;
  bool seen_end_block_ = false;
  bool pending_move_ = false;  // the volume ended and the archive goes on
  // The name the set's naming gives the current volume; the next names come from it, even when the
  // client handed over the volume under another name.
  std::string naming_base_;
  // Volumes already walked: a client or a naming that leads back to one of them would loop forever.
  std::set<std::pair<uint64_t, uint64_t>> visited_;
};

}  // namespace orvelle::engine

#endif

// Everything one open archive handle does: the walk over headers in the three open modes, comments,
// and testing or extracting the current file. The exported functions are a thin layer over this.
#ifndef ORVELLE_ENGINE_ARCHIVE_SESSION_H
#define ORVELLE_ENGINE_ARCHIVE_SESSION_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "crypto/archive_keys.h"
#include "format/archive_entry.h"
#include "output/extract_output.h"
#include "session/client_callbacks.h"
#include "session/entry_stream.h"
#include "session/packed_data.h"
#include "volume/volume_walker.h"

namespace orvelle::engine {

class EntryStream;

// The comment of the archive or of a file, as far as it could be read.
struct CommentText {
  int state = 0;          // 0 none, 1 read, or the result code that stopped reading it (11, 12, 14, 22)
  std::string text;       // UTF-8 without a terminating zero
};

class ArchiveSession {
 public:
  // Opens the archive at path in an open mode (0 list, 1 extract, 2 list including split parts).
  static Result<std::unique_ptr<ArchiveSession>> Open(const std::string& path, int mode) {
    return Open(path, mode, nullptr, 0);
  }
  // callback, when not null, is the client's callback from the open on (see RAROpenArchiveDataEx).
  static Result<std::unique_ptr<ArchiveSession>> Open(const std::string& path, int mode, UNRARCALLBACK callback,
                                                      LPARAM user_data);
  ~ArchiveSession();

  ClientCallbacks& callbacks() { return callbacks_; }
  // Key derivations run for this handle so far (each password and salt costs one).
  size_t key_derivations() const { return keys_.derivations(); }
  // Archive flags (ROADF_*).
  uint32_t archive_flags() const { return archive_flags_; }
  // The archive comment; read on the first call (the client may not want it at all).
  const CommentText& ArchiveComment();

  // The next header (ERAR_END_ARCHIVE at the end). The file is then current until processed.
  Status ReadHeader();
  const ArchiveEntry& current() const { return current_.entry; }
  const std::string& current_volume_path() const { return current_volume_path_; }
  // Size in bytes (without the terminating zero) of the current file's comment; 0 when it has none.
  uint64_t FileCommentSize() const;
  // The current file's comment text, decoded when needed.
  CommentText FileComment();

  // Skips (0), tests (1) or extracts (2) the current file. With dest_name set the file is written
  // exactly there; otherwise below dest_path (or the working folder) under its stored name made safe.
  Status ProcessFile(int operation, const std::string& dest_path, const std::string& dest_name);

 private:
  ArchiveSession(int mode) : mode_(mode) {}
  Status ScanOpeningBlocks();
  Status ScanEncryptedOpeningBlocks();
  // The current file with every part of it that later volumes hold.
  Result<EntryData> FollowParts();
  // The entry's packed bytes, joined and decrypted; for an encrypted entry *key is then its data key
  // (for the checksums).
  Result<std::shared_ptr<ByteSource>> PackedSource(const EntryData& entry, EntryDataKey* key);
  // The unpacked bytes of entry; for an encrypted one *key is then its data key.
  Result<std::unique_ptr<EntryStream>> OpenEntryStream(const EntryData& entry, EntryDataKey* key);
  // Decodes a skipped entry of a solid stream and drops its bytes, so the entries after it decode.
  void DecodeSkipped(const EntryData& entry);
  // The unpacked bytes of the whole solid stream, when every entry's size is known (bounds the window).
  std::optional<uint64_t> SolidStreamBytes();
  bool IsSolidArchive() const;
  CommentText ReadComment(const EntryData& entry);
  Status TestOrExtract(int operation, const EntryData& entry, const OutputTarget& target);
  Result<std::string> ReadLinkTarget(const EntryData& entry);
  ExtractOutput& output();

  int mode_;
  ClientCallbacks callbacks_;
  ArchiveKeys keys_{&callbacks_};
  std::string first_volume_path_;
  std::unique_ptr<VolumeWalker> walker_;
  ArchiveFormat format_ = ArchiveFormat::Rar4;
  uint32_t archive_flags_ = 0;
  bool archive_comment_read_ = false;
  CommentText archive_comment_;
  ArchiveEntry archive_comment_entry_;  // a "CMT" service header near the start
  bool has_comment_entry_ = false;
  std::shared_ptr<const VolumeFile> comment_volume_;

  bool has_current_ = false;
  Block current_;
  std::shared_ptr<const VolumeFile> current_volume_;
  std::string current_volume_path_;
  int current_volume_number_ = 0;
  bool has_file_comment_entry_ = false;  // a "CMT" service header right after the current file
  ArchiveEntry file_comment_entry_;

  // Compressed entries go through one decoder, kept across the files of a solid stream.
  StreamDecoder decoder_;
  bool stream_started_ = false;  // a compressed entry went through decoder_
  bool solid_bytes_known_ = false;
  std::optional<uint64_t> solid_bytes_;

  std::unique_ptr<ExtractOutput> output_;
  std::vector<uint8_t> data_buffer_;  // one block of file data between decoder and output
};

}  // namespace orvelle::engine

#endif

#include "session/archive_session.h"

#include <algorithm>
#include <climits>

#include "check/checksum.h"
#include "crypto/decrypted_source.h"
#include "crypto/legacy_decrypted_source.h"
#include "format/dos_time.h"
#include "format/rar4_format.h"
#include "format/rar5_format.h"
#include "format/text_convert.h"
#include "unrar_api.h"

namespace orvelle::engine {
namespace {

// Comments beyond this are refused rather than read into memory on an archive's word.
constexpr size_t kMaxCommentSize = 4 << 20;
// Link targets are short paths; more is corrupt or hostile.
constexpr size_t kMaxLinkTargetSize = 64 * 1024;
// Each data-processed message covers at most this much.
constexpr size_t kDataBlockSize = 1 << 20;
// A window this small is allocated as declared; a larger one of a solid stream is bounded by the
// stream's own size first.
constexpr uint64_t kSmallWindow = 4 << 20;
// How many blocks after the main header may precede the first file and still be looked at for the
// archive comment.
constexpr int kOpeningBlocksScanned = 16;

bool IsCommentService(const Block& block) {
  return block.kind == Block::Kind::Service && block.entry.name == "CMT";
}

std::string CommentToUtf8(ArchiveFormat format, std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return format == ArchiveFormat::Rar5 ? text : EightBitNameToUtf8(text);
}

EntryData EmbeddedCommentEntry(uint32_t size, uint8_t version, uint8_t method, uint16_t crc16,
                               const std::string& data) {
  EntryData entry;
  entry.header = CommentRecordEntry(size, version, method, crc16, data.size());
  DataPart part;
  part.size = static_cast<int64_t>(data.size());
  part.bytes = data;
  entry.parts.push_back(std::move(part));
  return entry;
}

EntryData SinglePart(const ArchiveEntry& header, std::shared_ptr<const VolumeFile> volume) {
  EntryData entry;
  entry.header = header;
  DataPart part;
  part.file = std::move(volume);
  part.offset = header.data_offset;
  part.size = static_cast<int64_t>(header.packed_size);
  entry.parts.push_back(std::move(part));
  return entry;
}

}  // namespace

CommentText ArchiveSession::ReadComment(const EntryData& entry) {
  CommentText comment;
  EntryDataKey key;
  Result<std::shared_ptr<ByteSource>> packed = PackedSource(entry, &key);
  // Behind encrypted headers a RAR5 comment's checksum is converted with the hash key: checked below.
  const bool mac = entry.header.encrypted && key.mac_checksums;
  Result<std::string> read =
      packed.ok() ? ReadSmallEntry(entry.header, *packed, kMaxCommentSize, !mac) : Result<std::string>(packed.status());
  if (!read.ok()) {
    comment.state = read.status().code();
    return comment;
  }
  std::string& raw = *read;
  if (mac) {
    EntryChecksum checksum(entry.header.hash_kind);
    checksum.Update(raw.data(), raw.size());
    if (!checksum.Matches(entry.header, &key.hash_key)) {
      comment.state = ERAR_BAD_DATA;
      return comment;
    }
  }
  comment.state = 1;
  comment.text = CommentToUtf8(format_, std::move(raw));
  return comment;
}

ArchiveSession::~ArchiveSession() = default;

Result<std::unique_ptr<ArchiveSession>> ArchiveSession::Open(const std::string& path, int mode, UNRARCALLBACK callback,
                                                             LPARAM user_data) {
  std::unique_ptr<ArchiveSession> opened(new ArchiveSession(mode));
  if (callback != nullptr) opened->callbacks_.SetCallback(callback, user_data);
  opened->first_volume_path_ = path;
  opened->walker_ = std::make_unique<VolumeWalker>(&opened->callbacks_, &opened->keys_, true);
  ORVELLE_RETURN_IF_ERROR(opened->walker_->Open(path));
  opened->format_ = opened->walker_->info().format;
  opened->archive_flags_ = opened->walker_->info().flags;
  ORVELLE_RETURN_IF_ERROR(opened->ScanOpeningBlocks());
  return opened;
}

Status ArchiveSession::ScanOpeningBlocks() {
  const ArchiveInfo& info = walker_->info();
  if (info.has_embedded_comment) archive_flags_ |= ROADF_COMMENT;
  if (info.encrypted_headers) return ScanEncryptedOpeningBlocks();
  PlainHeaderReader reader(*walker_->volume());
  int64_t position = walker_->position();
  for (int i = 0; i < kOpeningBlocksScanned; ++i) {
    Result<Block> read =
        format_ == ArchiveFormat::Rar4 ? ReadRar4Block(reader, position) : ReadRar5Block(reader, position);
    if (!read.ok() || read->kind == Block::Kind::End) break;
    const Block& block = *read;
    if (IsCommentService(block) && !has_comment_entry_) {
      archive_comment_entry_ = block.entry;
      has_comment_entry_ = true;
      comment_volume_ = walker_->volume();
      archive_flags_ |= ROADF_COMMENT;
    }
    if (block.kind == Block::Kind::File) {
      // Archivers before 3.0 never set the first-volume bit (nor the new naming bit): the first volume
      // is the one whose first file does not continue from another.
      const bool old_archiver = !(info.flags & ROADF_NEWNUMBERING) && block.entry.unpack_version < 29;
      if (format_ == ArchiveFormat::Rar4 && (archive_flags_ & ROADF_VOLUME) && !info.first_volume_known &&
          old_archiver && !block.entry.split_before) {
        archive_flags_ |= ROADF_FIRSTVOLUME;
      }
      break;
    }
    position = block.next_offset;
  }
  return kOk;
}

// Behind encrypted headers the comment can be found only with the password. A client that gave its
// callback at the open is asked for it here; one that did not sees no comment, as before, and is asked
// at its first header read.
Status ArchiveSession::ScanEncryptedOpeningBlocks() {
  if (!callbacks_.HasCallback()) return kOk;
  int64_t position = walker_->position();
  for (int i = 0; i < kOpeningBlocksScanned; ++i) {
    Result<Block> read = walker_->PeekBlockAt(position);
    // Without the right password the archive cannot be listed at all: the open fails as a header read
    // would.
    const Status status = read.status();
    if (status == ERAR_MISSING_PASSWORD || status == ERAR_BAD_PASSWORD) return status;
    if (!read.ok() || read->kind == Block::Kind::End || read->kind == Block::Kind::File) break;
    const Block& block = *read;
    if (IsCommentService(block)) {
      archive_comment_entry_ = block.entry;
      has_comment_entry_ = true;
      comment_volume_ = walker_->volume();
      archive_flags_ |= ROADF_COMMENT;
      break;
    }
    position = block.next_offset;
  }
  return kOk;
}

const CommentText& ArchiveSession::ArchiveComment() {
  if (archive_comment_read_) return archive_comment_;
  archive_comment_read_ = true;
  const ArchiveInfo& info = walker_->info();
  if (info.has_embedded_comment) {
    archive_comment_ = ReadComment(EmbeddedCommentEntry(info.embedded_comment_size, info.embedded_comment_version,
                                                                 info.embedded_comment_method,
                                                                 info.embedded_comment_crc16,
                                                                 info.embedded_comment_data));
  } else if (has_comment_entry_) {
    archive_comment_ = ReadComment(SinglePart(archive_comment_entry_, comment_volume_));
    // Behind encrypted headers the comment is encrypted too: without its password there is none to show.
    const int state = archive_comment_.state;
    if (archive_comment_entry_.encrypted && (state == ERAR_MISSING_PASSWORD || state == ERAR_BAD_PASSWORD)) {
      archive_comment_ = CommentText();
    }
  }
  return archive_comment_;
}

Status ArchiveSession::ReadHeader() {
  if (has_current_) ORVELLE_RETURN_IF_ERROR(ProcessFile(RAR_SKIP, {}, {}));
  for (;;) {
    Result<Block> read = walker_->NextBlock();
    if (!read.ok()) return read.status();
    Block& block = *read;
    if (block.kind != Block::Kind::File) continue;
    // Parts continued from a previous volume belong to a file already reported, except when the client
    // asked to see every part.
    if (mode_ != RAR_OM_LIST_INCSPLIT && block.entry.split_before) continue;
    current_ = std::move(block);
    has_current_ = true;
    current_volume_ = walker_->volume();
    current_volume_path_ = walker_->volume_path();
    current_volume_number_ = walker_->volume_number();
    has_file_comment_entry_ = false;
    if (format_ == ArchiveFormat::Rar4) {
      Result<Block> next = walker_->PeekBlock();
      if (next.ok() && IsCommentService(*next)) {
        file_comment_entry_ = std::move(next->entry);
        has_file_comment_entry_ = true;
      }
    }
    return kOk;
  }
}

uint64_t ArchiveSession::FileCommentSize() const {
  if (has_file_comment_entry_) return file_comment_entry_.unpacked_size;
  if (!current_.entry.file_comment.empty() || current_.entry.file_comment_size != 0) {
    return current_.entry.file_comment_size;
  }
  return 0;
}

CommentText ArchiveSession::FileComment() {
  if (has_file_comment_entry_) return ReadComment(SinglePart(file_comment_entry_, current_volume_));
  const ArchiveEntry& entry = current_.entry;
  if (entry.file_comment_size == 0) return {};
  return ReadComment(EmbeddedCommentEntry(entry.file_comment_size, entry.file_comment_version,
                                                   entry.file_comment_method, entry.file_comment_crc16,
                                                   entry.file_comment));
}

Result<EntryData> ArchiveSession::FollowParts() {
  EntryData entry = SinglePart(current_.entry, current_volume_);
  while (entry.header.split_after) {
    Result<Block> read = walker_->NextBlock();
    while (read.ok() && read->kind != Block::Kind::File) read = walker_->NextBlock();
    if (read.status() == ERAR_END_ARCHIVE) return Status(ERAR_BAD_DATA);  // the archive ends before the file does
    if (!read.ok()) return read.status();
    ArchiveEntry& part_header = read->entry;
    if (!part_header.split_before || part_header.name != current_.entry.name) return Status(ERAR_BAD_DATA);
    DataPart part;
    part.file = walker_->volume();
    part.offset = part_header.data_offset;
    part.size = static_cast<int64_t>(part_header.packed_size);
    entry.parts.push_back(std::move(part));
    entry.header = std::move(part_header);
  }
  return entry;
}

bool ArchiveSession::IsSolidArchive() const {
  // With encrypted headers the solid flag is known only once the main header was decrypted.
  return ((archive_flags_ | walker_->info().flags) & ROADF_SOLID) != 0;
}

std::optional<uint64_t> ArchiveSession::SolidStreamBytes() {
  if (solid_bytes_known_) return solid_bytes_;
  solid_bytes_known_ = true;
  // One walk over the headers, once per handle: the window of a solid stream need not be larger than
  // all of its entries together, whatever dictionary the archive declares.
  VolumeWalker scan(&callbacks_, &keys_, false);
  if (!scan.Open(first_volume_path_).ok()) return std::nullopt;
  uint64_t total = 0;
  Result<Block> read = scan.NextBlock();
  for (; read.ok(); read = scan.NextBlock()) {
    const ArchiveEntry& e = read->entry;
    if (read->kind != Block::Kind::File || e.split_before || e.directory || e.method == 0) continue;
    if (e.unknown_size || __builtin_add_overflow(total, e.unpacked_size, &total)) return std::nullopt;
  }
  if (read.status() != ERAR_END_ARCHIVE) return std::nullopt;
  solid_bytes_ = total;
  return solid_bytes_;
}

Result<std::shared_ptr<ByteSource>> ArchiveSession::PackedSource(const EntryData& entry, EntryDataKey* key) {
  std::shared_ptr<ByteSource> packed = JoinParts(entry.parts);
  if (!entry.header.encrypted) return packed;
  // Asked before anything is written: no password, a cancelled request or a wrong RAR5 password ends
  // here.
  ORVELLE_RETURN_IF_ERROR(keys_.ForEntry(entry.header, key));
  if (key->legacy) {
    return std::shared_ptr<ByteSource>(std::make_shared<LegacyDecryptedSource>(
        std::move(packed), key->legacy_version,
        crypto::SecretBytes(key->legacy_password.data(), key->legacy_password_size)));
  }
  return std::shared_ptr<ByteSource>(std::make_shared<DecryptedSource>(std::move(packed), *key));
}

Result<std::unique_ptr<EntryStream>> ArchiveSession::OpenEntryStream(const EntryData& entry, EntryDataKey* key) {
  const ArchiveEntry& header = entry.header;
  // Known before any password is asked for, and no decoder would tell it from damage.
  if (header.unknown_compression) {
    decoder_.Break();
    return Status(ERAR_UNKNOWN_FORMAT);
  }
  Result<std::shared_ptr<ByteSource>> packed = PackedSource(entry, key);
  if (!packed.ok()) {
    // A solid stream cannot go on past an entry it could not read.
    if (header.method != 0) decoder_.Break();
    return packed.status();
  }
  const std::optional<uint64_t> size =
      header.unknown_size ? std::nullopt : std::optional<uint64_t>(header.unpacked_size);
  if (header.method == 0) return OpenStoredStream(std::move(packed).value(), size);
  ArchiveEntry stream_header = header;
  const bool solid_archive = IsSolidArchive();
  // RAR 1.5 marks only the archive as solid; every entry after the first continues the stream.
  if (header.codec == Codec::Rar15 && solid_archive && stream_started_) stream_header.solid = true;
  // A solid stream's window serves every entry of it, not just this one.
  std::optional<uint64_t> window = size;
  if (solid_archive) window = header.dictionary_bytes > kSmallWindow ? SolidStreamBytes() : std::nullopt;
  ORVELLE_RETURN_IF_ERROR(decoder_.Begin(stream_header, std::move(packed).value(), window));
  stream_started_ = true;
  return decoder_.CurrentEntry();
}

void ArchiveSession::DecodeSkipped(const EntryData& entry) {
  EntryDataKey key;
  if (!OpenEntryStream(entry, &key).ok() || !decoder_.Drain().ok()) decoder_.Break();
}

Result<std::string> ArchiveSession::ReadLinkTarget(const EntryData& entry) {
  EntryDataKey key;
  Result<std::unique_ptr<EntryStream>> stream = OpenEntryStream(entry, &key);
  if (!stream.ok()) return stream.status();
  std::string data(kMaxLinkTargetSize + 1, '\0');
  size_t done = 0;
  while (done < data.size()) {
    Result<size_t> got = (*stream)->Read(reinterpret_cast<unsigned char*>(data.data()) + done, data.size() - done);
    if (!got.ok()) return got.status();
    if (*got == 0) break;
    done += *got;
  }
  data.resize(done);
  EntryChecksum checksum(entry.header.hash_kind);
  checksum.Update(data.data(), data.size());
  if (done > kMaxLinkTargetSize || !checksum.Matches(entry.header, key.mac_checksums ? &key.hash_key : nullptr)) {
    return Status(ERAR_BAD_DATA);
  }
  return data;
}

ExtractOutput& ArchiveSession::output() {
  if (!output_) output_ = std::make_unique<ExtractOutput>();
  return *output_;
}

Status ArchiveSession::TestOrExtract(int operation, const EntryData& entry, const OutputTarget& target) {
  const ArchiveEntry& header = entry.header;
  const bool extract = operation == RAR_EXTRACT;
  EntryAttributes attributes;
  attributes.unix_host = header.host_os == 3;
  attributes.attributes = header.attributes;
  // A hostile time can lie anywhere in 64 bits; one that does not fit in nanoseconds is not restored.
  if (header.mtime_filetime != 0 && header.mtime_filetime <= static_cast<uint64_t>(INT64_MAX)) {
    const int64_t since_epoch = static_cast<int64_t>(header.mtime_filetime) - static_cast<int64_t>(kFiletimeUnixEpoch);
    attributes.has_mtime = !__builtin_mul_overflow(since_epoch, int64_t{100}, &attributes.mtime_unix_ns);
  }

  if (header.directory) return extract ? output().MakeDirectory(target, attributes) : kOk;
  if (format_ == ArchiveFormat::Rar5 && header.redirect_type != RAR_REDIR_NONE) {
    if (!extract) return kOk;
    switch (header.redirect_type) {
      case RAR_REDIR_HARDLINK:
        return output().MakeHardLink(target, header.name, header.redirect_target, false);
      case RAR_REDIR_FILECOPY:
        return output().MakeHardLink(target, header.name, header.redirect_target, true);
      default:
        return output().MakeSymlink(target, header.redirect_target);
    }
  }
  if (header.is_unix_symlink) {
    Result<std::string> link_target = ReadLinkTarget(entry);
    if (!link_target.ok()) return link_target.status();
    return extract ? output().MakeSymlink(target, *link_target) : kOk;
  }

  EntryDataKey key;
  Result<std::unique_ptr<EntryStream>> opened = OpenEntryStream(entry, &key);
  if (!opened.ok()) return opened.status();
  EntryStream& stream = **opened;
  std::unique_ptr<PendingFile> pending;
  if (extract) {
    Result<std::unique_ptr<PendingFile>> begun = output().BeginFile(target, header.name);
    if (!begun.ok()) return begun.status();
    pending = std::move(*begun);
  }
  EntryChecksum checksum(header.hash_kind);
  // One buffer for the handle's life: archives of many small files would otherwise pay for a fresh
  // megabyte per file.
  std::vector<uint8_t>& buffer = data_buffer_;
  if (buffer.size() != kDataBlockSize) buffer.resize(kDataBlockSize);
  uint64_t total = 0;
  for (;;) {
    Result<size_t> read = stream.Read(buffer.data(), buffer.size());
    if (!read.ok()) return read.status();
    const size_t got = *read;
    if (got == 0) break;
    total += got;
    // A stream that yields more than the header states is broken or hostile.
    if (!header.unknown_size && total > header.unpacked_size) {
      decoder_.Break();
      return ERAR_BAD_DATA;
    }
    checksum.Update(buffer.data(), static_cast<size_t>(got));
    if (pending) ORVELLE_RETURN_IF_ERROR(pending->Write(buffer.data(), static_cast<size_t>(got)));
    if (!callbacks_.ReportData(buffer.data(), static_cast<size_t>(got))) return ERAR_UNKNOWN;
  }
  if (!header.unknown_size && total != header.unpacked_size) return ERAR_BAD_DATA;
  // RAR 3.x-4.x has no password check: a wrong password shows here, and the file is not committed.
  if (!checksum.Matches(header, key.mac_checksums ? &key.hash_key : nullptr)) return ERAR_BAD_DATA;
  return pending ? pending->Commit(attributes) : kOk;
}

Status ArchiveSession::ProcessFile(int operation, const std::string& dest_path, const std::string& dest_name) {
  if (!has_current_) return ERAR_UNKNOWN;
  has_current_ = false;
  if (operation != RAR_SKIP && operation != RAR_TEST && operation != RAR_EXTRACT) return ERAR_UNKNOWN;
  if (operation == RAR_SKIP) {
    const ArchiveEntry& e = current_.entry;
    const bool feeds_stream = IsSolidArchive() && e.method != 0 && !e.directory &&
                              !(format_ == ArchiveFormat::Rar5 && e.redirect_type != RAR_REDIR_NONE);
    // Listing every part: the walk reports the file's later parts itself.
    if (mode_ == RAR_OM_LIST_INCSPLIT) {
      if (feeds_stream) decoder_.Break();
      return kOk;
    }
    if (!feeds_stream && !e.split_after) return kOk;
    Result<EntryData> skipped = FollowParts();
    if (!skipped.ok()) return skipped.status();
    if (!feeds_stream) return kOk;
    // A skip in a solid archive still decodes, silently: the files after it build on its bytes. A
    // listing does not pay for that; a file tested after a skip in a listing then fails.
    if (mode_ == RAR_OM_EXTRACT) {
      DecodeSkipped(*skipped);
    } else {
      decoder_.Break();
    }
    return kOk;
  }
  Result<EntryData> entry = FollowParts();
  if (!entry.ok()) return entry.status();
  OutputTarget target;
  if (operation == RAR_EXTRACT) {
    // A destination name given with a folder must stay below that folder, which bounds every link too.
    const bool placed = !dest_name.empty() ? ExtractOutput::ExactPath(dest_path, dest_name, &target)
                                           : ExtractOutput::BelowFolder(dest_path, current_.entry.name, &target);
    if (!placed) return ERAR_ECREATE;
  }
  return TestOrExtract(operation, *entry, target);
}

}  // namespace orvelle::engine

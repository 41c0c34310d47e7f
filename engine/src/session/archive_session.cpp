#include "session/archive_session.h"

#include <algorithm>
#include <climits>

#include "check/checksum.h"
#include "crypto/decrypted_source.h"
#include "format/dos_time.h"
#include "session/entry_stream.h"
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

PlainEntry EmbeddedCommentEntry(uint32_t size, uint8_t version, uint8_t method, uint16_t crc16,
                                const std::string& data) {
  PlainEntry entry;
  entry.header = CommentRecordEntry(size, version, method, crc16, data.size());
  DataPart part;
  part.size = static_cast<int64_t>(data.size());
  part.bytes = data;
  entry.parts.push_back(std::move(part));
  return entry;
}

PlainEntry SinglePart(const ArchiveEntry& header, std::shared_ptr<const VolumeFile> volume) {
  PlainEntry entry;
  entry.header = header;
  DataPart part;
  part.file = std::move(volume);
  part.offset = header.data_offset;
  part.size = static_cast<int64_t>(header.packed_size);
  entry.parts.push_back(std::move(part));
  return entry;
}

CommentText ReadComment(ArchiveFormat format, const PlainEntry& entry) {
  CommentText comment;
  std::string raw;
  const int r = ReadSmallEntry(format, entry, kMaxCommentSize, true, &raw);
  if (r != ERAR_SUCCESS) {
    comment.state = r;
    return comment;
  }
  comment.state = 1;
  comment.text = CommentToUtf8(format, std::move(raw));
  return comment;
}

}  // namespace

ArchiveSession::~ArchiveSession() = default;

int ArchiveSession::Open(const std::string& path, int mode, std::unique_ptr<ArchiveSession>* session) {
  std::unique_ptr<ArchiveSession> opened(new ArchiveSession(mode));
  opened->first_volume_path_ = path;
  opened->walker_ = std::make_unique<VolumeWalker>(&opened->callbacks_, &opened->keys_, true);
  if (int r = opened->walker_->Open(path); r != ERAR_SUCCESS) return r;
  opened->format_ = opened->walker_->info().format;
  opened->archive_flags_ = opened->walker_->info().flags;
  if (int r = opened->ScanOpeningBlocks(); r != ERAR_SUCCESS) return r;
  *session = std::move(opened);
  return ERAR_SUCCESS;
}

int ArchiveSession::ScanOpeningBlocks() {
  const ArchiveInfo& info = walker_->info();
  if (info.has_embedded_comment) archive_flags_ |= ROADF_COMMENT;
  if (info.encrypted_headers) return ERAR_SUCCESS;
  PlainHeaderReader reader(*walker_->volume());
  int64_t position = walker_->position();
  for (int i = 0; i < kOpeningBlocksScanned; ++i) {
    Block block;
    const int r = format_ == ArchiveFormat::Rar4 ? ReadRar4Block(reader, position, &block)
                                                 : ReadRar5Block(reader, position, &block);
    if (r != ERAR_SUCCESS || block.kind == Block::Kind::End) break;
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
  return ERAR_SUCCESS;
}

const CommentText& ArchiveSession::ArchiveComment() {
  if (archive_comment_read_) return archive_comment_;
  archive_comment_read_ = true;
  const ArchiveInfo& info = walker_->info();
  if (info.has_embedded_comment) {
    archive_comment_ = ReadComment(format_, EmbeddedCommentEntry(info.embedded_comment_size, info.embedded_comment_version,
                                                                 info.embedded_comment_method,
                                                                 info.embedded_comment_crc16,
                                                                 info.embedded_comment_data));
  } else if (has_comment_entry_) {
    archive_comment_ = ReadComment(format_, SinglePart(archive_comment_entry_, comment_volume_));
  }
  return archive_comment_;
}

int ArchiveSession::ReadHeader() {
  if (has_current_) {
    if (int r = ProcessFile(RAR_SKIP, {}, {}); r != ERAR_SUCCESS) return r;
  }
  for (;;) {
    Block block;
    if (int r = walker_->NextBlock(&block); r != ERAR_SUCCESS) return r;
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
      Block next;
      if (walker_->PeekBlock(&next) == ERAR_SUCCESS && IsCommentService(next)) {
        file_comment_entry_ = next.entry;
        has_file_comment_entry_ = true;
      }
    }
    return ERAR_SUCCESS;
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
  if (has_file_comment_entry_) return ReadComment(format_, SinglePart(file_comment_entry_, current_volume_));
  const ArchiveEntry& entry = current_.entry;
  if (entry.file_comment_size == 0) return {};
  return ReadComment(format_, EmbeddedCommentEntry(entry.file_comment_size, entry.file_comment_version,
                                                   entry.file_comment_method, entry.file_comment_crc16,
                                                   entry.file_comment));
}

int ArchiveSession::FollowParts(PlainEntry* entry) {
  *entry = SinglePart(current_.entry, current_volume_);
  while (entry->header.split_after) {
    Block block;
    int r = ERAR_SUCCESS;
    do {
      r = walker_->NextBlock(&block);
    } while (r == ERAR_SUCCESS && block.kind != Block::Kind::File);
    if (r == ERAR_END_ARCHIVE) return ERAR_BAD_DATA;  // the archive ends before the file does
    if (r != ERAR_SUCCESS) return r;
    if (!block.entry.split_before || block.entry.name != current_.entry.name) return ERAR_BAD_DATA;
    DataPart part;
    part.file = walker_->volume();
    part.offset = block.entry.data_offset;
    part.size = static_cast<int64_t>(block.entry.packed_size);
    entry->parts.push_back(std::move(part));
    entry->header = std::move(block.entry);
  }
  return ERAR_SUCCESS;
}

int ArchiveSession::PrepareSolidStream() {
  if (solid_scanned_) return ERAR_SUCCESS;
  // The whole solid stream goes to one decoder: collect every entry of it, across all volumes.
  VolumeWalker scan(&callbacks_, &keys_, false);
  if (int r = scan.Open(first_volume_path_); r != ERAR_SUCCESS) return r;
  Block block;
  int r = ERAR_SUCCESS;
  while ((r = scan.NextBlock(&block)) == ERAR_SUCCESS) {
    if (block.kind != Block::Kind::File) continue;
    const ArchiveEntry& e = block.entry;
    DataPart part;
    part.file = scan.volume();
    part.offset = e.data_offset;
    part.size = static_cast<int64_t>(e.packed_size);
    if (e.split_before) {
      if (!solid_entries_.empty() && solid_entries_.back().header.split_after &&
          solid_entries_.back().header.name == e.name) {
        solid_entries_.back().parts.push_back(std::move(part));
        solid_entries_.back().header = e;
      }
      continue;
    }
    if (e.directory || (format_ == ArchiveFormat::Rar5 && e.redirect_type != 0)) continue;
    PlainEntry entry;
    entry.header = e;
    entry.parts.push_back(std::move(part));
    solid_entries_.push_back(std::move(entry));
    solid_keys_.emplace_back(scan.volume_number(), block.offset);
  }
  // The decoder sees the whole stream, so every encrypted entry of it is decrypted, not just this one.
  for (PlainEntry& entry : solid_entries_) {
    if (r != ERAR_END_ARCHIVE) break;
    if (!entry.header.encrypted) continue;
    EntryDataKey key;
    r = keys_.ForEntry(entry.header, &key);
    if (r == ERAR_SUCCESS) {
      UseDecryptedParts(key, &entry);
      r = ERAR_END_ARCHIVE;
    }
  }
  if (r != ERAR_END_ARCHIVE) {
    solid_entries_.clear();
    solid_keys_.clear();
    return r;
  }
  solid_scanned_ = true;
  return ERAR_SUCCESS;
}

int ArchiveSession::OpenEntryStream(const PlainEntry& stored_entry, std::unique_ptr<EntryStream>* stream,
                                    EntryDataKey* key) {
  PlainEntry decrypted;
  if (stored_entry.header.encrypted) {
    // Asked before anything is written: no password, a cancelled request or a wrong RAR5 password
    // ends here.
    if (int r = keys_.ForEntry(stored_entry.header, key); r != ERAR_SUCCESS) return r;
    decrypted = stored_entry;
    UseDecryptedParts(*key, &decrypted);
  }
  const PlainEntry& entry = stored_entry.header.encrypted ? decrypted : stored_entry;
  const ArchiveEntry& header = entry.header;
  if (header.method == 0) {
    *stream = OpenStoredStream(entry.parts);
    return ERAR_SUCCESS;
  }
  // With encrypted headers the solid flag is known only once the main header was decrypted.
  const bool solid = ((archive_flags_ | walker_->info().flags) & ROADF_SOLID) || header.solid;
  if (!solid) return OpenDecodedStream(format_, entry, stream);

  if (int r = PrepareSolidStream(); r != ERAR_SUCCESS) return r;
  const auto place = std::make_pair(current_volume_number_, current_.offset);
  // The walk meets volumes and offsets in rising order, so the keys are sorted: a search per file
  // instead of a scan, which made extracting a solid archive quadratic in its number of files.
  auto found = std::lower_bound(solid_keys_.begin(), solid_keys_.end(), place);
  if (found == solid_keys_.end() || *found != place) return ERAR_BAD_DATA;
  const int64_t index = found - solid_keys_.begin();
  if (!solid_decoder_ || solid_position_ > index) {
    DecodeRequest request;
    request.codec = header.codec;
    request.solid = true;
    for (const PlainEntry& e : solid_entries_) {
      request.dictionary_bytes = std::max(request.dictionary_bytes, e.header.dictionary_bytes);
    }
    DecoderLibrary library = DecoderLibrary::Libarchive;
    if (!ChooseDecoder(request, &library)) return ERAR_UNKNOWN_FORMAT;
    int result = ERAR_SUCCESS;
    solid_decoder_ = OpenDecoder(library, BuildPlainArchive(format_, true, solid_entries_), &result);
    if (!solid_decoder_) return result != ERAR_SUCCESS ? result : ERAR_UNKNOWN_FORMAT;
    solid_position_ = -1;
  }
  while (solid_position_ < index) {
    const int r = solid_decoder_->NextEntry();
    if (r != ERAR_SUCCESS) {
      solid_decoder_.reset();
      return r == ERAR_END_ARCHIVE ? ERAR_BAD_DATA : r;
    }
    ++solid_position_;
  }
  *stream = BorrowDecoderStream(solid_decoder_.get());
  return ERAR_SUCCESS;
}

int ArchiveSession::ReadLinkTarget(const PlainEntry& entry, std::string* target) {
  std::unique_ptr<EntryStream> stream;
  EntryDataKey key;
  if (int r = OpenEntryStream(entry, &stream, &key); r != ERAR_SUCCESS) return r;
  std::string data(kMaxLinkTargetSize + 1, '\0');
  size_t done = 0;
  while (done < data.size()) {
    const int64_t got = stream->Read(data.data() + done, data.size() - done);
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  data.resize(done);
  EntryChecksum checksum(entry.header.hash_kind);
  checksum.Update(data.data(), data.size());
  if (done > kMaxLinkTargetSize || !checksum.Matches(entry.header, key.mac_checksums ? &key.hash_key : nullptr)) {
    return ERAR_BAD_DATA;
  }
  *target = std::move(data);
  return ERAR_SUCCESS;
}

ExtractOutput& ArchiveSession::output() {
  if (!output_) output_ = std::make_unique<ExtractOutput>();
  return *output_;
}

int ArchiveSession::TestOrExtract(int operation, const PlainEntry& entry, const OutputTarget& target) {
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

  if (header.directory) return extract ? output().MakeDirectory(target, attributes) : ERAR_SUCCESS;
  if (format_ == ArchiveFormat::Rar5 && header.redirect_type != RAR_REDIR_NONE) {
    if (!extract) return ERAR_SUCCESS;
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
    std::string link_target;
    if (int r = ReadLinkTarget(entry, &link_target); r != ERAR_SUCCESS) return r;
    return extract ? output().MakeSymlink(target, link_target) : ERAR_SUCCESS;
  }

  std::unique_ptr<EntryStream> stream;
  EntryDataKey key;
  if (int r = OpenEntryStream(entry, &stream, &key); r != ERAR_SUCCESS) return r;
  std::unique_ptr<PendingFile> pending;
  if (extract) {
    if (int r = output().BeginFile(target, header.name, &pending); r != ERAR_SUCCESS) return r;
  }
  EntryChecksum checksum(header.hash_kind);
  // One buffer for the handle's life: archives of many small files would otherwise pay for a fresh
  // megabyte per file.
  std::vector<uint8_t>& buffer = data_buffer_;
  if (buffer.size() != kDataBlockSize) buffer.resize(kDataBlockSize);
  uint64_t total = 0;
  for (;;) {
    const int64_t got = stream->Read(buffer.data(), buffer.size());
    if (got < 0) {
      solid_decoder_.reset();
      return static_cast<int>(-got);
    }
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    // A decoder that yields more than the header states is fed by broken or hostile data.
    if (!header.unknown_size && total > header.unpacked_size) {
      solid_decoder_.reset();
      return ERAR_BAD_DATA;
    }
    checksum.Update(buffer.data(), static_cast<size_t>(got));
    if (pending) {
      if (int r = pending->Write(buffer.data(), static_cast<size_t>(got)); r != ERAR_SUCCESS) return r;
    }
    if (!callbacks_.ReportData(buffer.data(), static_cast<size_t>(got))) return ERAR_UNKNOWN;
  }
  if (!header.unknown_size && total != header.unpacked_size) return ERAR_BAD_DATA;
  // RAR 3.x-4.x has no password check: a wrong password shows here, and the file is not committed.
  if (!checksum.Matches(header, key.mac_checksums ? &key.hash_key : nullptr)) return ERAR_BAD_DATA;
  return pending ? pending->Commit(attributes) : ERAR_SUCCESS;
}

int ArchiveSession::ProcessFile(int operation, const std::string& dest_path, const std::string& dest_name) {
  if (!has_current_) return ERAR_UNKNOWN;
  has_current_ = false;
  if (operation != RAR_SKIP && operation != RAR_TEST && operation != RAR_EXTRACT) return ERAR_UNKNOWN;
  if (operation == RAR_SKIP) {
    // Listing every part: the walk reports the file's later parts itself.
    if (mode_ == RAR_OM_LIST_INCSPLIT || !current_.entry.split_after) return ERAR_SUCCESS;
    PlainEntry skipped;
    return FollowParts(&skipped);
  }
  PlainEntry entry;
  if (int r = FollowParts(&entry); r != ERAR_SUCCESS) return r;
  OutputTarget target;
  if (operation == RAR_EXTRACT) {
    // A destination name given with a folder must stay below that folder, which bounds every link too.
    const bool placed = !dest_name.empty() ? ExtractOutput::ExactPath(dest_path, dest_name, &target)
                                           : ExtractOutput::BelowFolder(dest_path, current_.entry.name, &target);
    if (!placed) return ERAR_ECREATE;
  }
  return TestOrExtract(operation, entry, target);
}

}  // namespace orvelle::engine

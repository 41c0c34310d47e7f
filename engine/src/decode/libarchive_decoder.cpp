#include "decode/libarchive_decoder.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "unrar_api.h"
#include "utf8_append.h"

namespace orvelle::engine {
namespace {

// How much the read callback hands libarchive at a time: bounded whatever the archive claims.
constexpr int64_t kReadBlockBytes = 256 * 1024;
constexpr int64_t kMinReadBlockBytes = 4096;
// ARCHIVE_RETRY answers in a row before a read counts as stuck rather than slow.
constexpr int kMaxRetries = 16;

// UTF-32 (wchar_t on Linux) to UTF-8; invalid code points become U+FFFD.
std::string Utf8FromWide(const wchar_t* wide) {
  std::string out;
  for (; *wide != 0; ++wide) AppendUtf8(out, static_cast<char32_t>(*wide));
  return out;
}

// The entry's name in UTF-8. libarchive fails the UTF-8 form of some RAR names in the C locale, yet
// still has the wide form.
std::string EntryName(archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
    return utf8;
  }
  if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
    return Utf8FromWide(wide);
  }
  const char* raw = archive_entry_pathname(entry);
  return raw != nullptr ? raw : "";
}

struct ArchiveReadFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

class LibarchiveDecoder final : public EntryDecoder {
 public:
  explicit LibarchiveDecoder(std::shared_ptr<ByteSource> source)
      : source_(std::move(source)),
        block_(static_cast<size_t>(std::clamp<int64_t>(static_cast<int64_t>(source_->Size()), kMinReadBlockBytes, kReadBlockBytes))) {}

  int Open() {
    reader_.reset(archive_read_new());
    if (!reader_) {
      return ERAR_NO_MEMORY;
    }
    // Only the two RAR readers: a plain archive that is something else must not be decoded as it.
    if (archive_read_support_format_rar(reader_.get()) != ARCHIVE_OK ||
        archive_read_support_format_rar5(reader_.get()) != ARCHIVE_OK ||
        archive_read_set_seek_callback(reader_.get(), &SeekCallback) != ARCHIVE_OK) {
      return ERAR_UNKNOWN;
    }
    if (archive_read_open2(reader_.get(), this, nullptr, &ReadCallback, &SkipCallback, &CloseCallback) !=
        ARCHIVE_OK) {
      return LibraryFailure(ERAR_BAD_ARCHIVE);
    }
    return ERAR_SUCCESS;
  }

  int NextEntry() override {
    if (broken_ != ERAR_SUCCESS) {
      return broken_;
    }
    if (has_entry_ && !entry_finished_) {
      // Decoding the rest keeps a solid stream's state right for the entries after this one.
      const int skipped = archive_read_data_skip(reader_.get());
      if (skipped != ARCHIVE_OK) {
        return Break(LibraryFailure(ERAR_BAD_DATA));
      }
    }
    has_entry_ = false;
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader_.get(), &entry);
    if (status == ARCHIVE_EOF) {
      return ERAR_END_ARCHIVE;
    }
    if (status < ARCHIVE_WARN || entry == nullptr) {
      const int code = LibraryFailure(ERAR_BAD_DATA);
      return status == ARCHIVE_FATAL ? Break(code) : code;
    }
    has_entry_ = true;
    entry_finished_ = false;
    entry_error_ = ERAR_SUCCESS;
    produced_ = 0;
    claimed_size_ = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    name_ = EntryName(entry);
    // libarchive takes a symbolic link's stored data as its target and then reports no data; the
    // engine expects the target as the entry's content, as the archive holds it.
    link_target_.clear();
    link_served_ = 0;
    if (archive_entry_filetype(entry) == AE_IFLNK) {
      if (const char* target = archive_entry_symlink_utf8(entry)) {
        link_target_ = target;
      }
    }
    return ERAR_SUCCESS;
  }

  int64_t Read(void* buffer, size_t n) override {
    if (broken_ != ERAR_SUCCESS) {
      return -broken_;
    }
    if (!has_entry_) {
      return -ERAR_UNKNOWN;
    }
    if (entry_error_ != ERAR_SUCCESS) {
      return -entry_error_;
    }
    if (entry_finished_ || n == 0) {
      return 0;
    }
    if (!link_target_.empty()) {
      return ReadLinkTarget(buffer, n);
    }
    la_ssize_t got = 0;
    for (int retries = 0;; ++retries) {
      got = archive_read_data(reader_.get(), buffer, n);
      if (got != ARCHIVE_RETRY) {
        break;
      }
      if (retries == kMaxRetries) {
        return -FailEntry(ERAR_BAD_DATA, false);
      }
    }
    if (got < 0) {
      return -FailEntry(LibraryFailure(ERAR_BAD_DATA), got == ARCHIVE_FATAL);
    }
    if (got == 0) {
      entry_finished_ = true;
      // A stream that ends before the size its header states is damaged, however quietly it ended.
      if (claimed_size_ >= 0 && produced_ != claimed_size_) {
        return -FailEntry(ERAR_BAD_DATA, false);
      }
      return 0;
    }
    if (claimed_size_ >= 0 && got > claimed_size_ - produced_) {
      // More output than the header states: hostile or broken data; never hand out the excess.
      return -FailEntry(ERAR_BAD_DATA, false);
    }
    produced_ += got;
    return got;
  }

  std::string CurrentName() const override { return has_entry_ ? name_ : std::string(); }

 private:
  int64_t ReadLinkTarget(void* buffer, size_t n) {
    const size_t count = std::min(n, link_target_.size() - link_served_);
    std::memcpy(buffer, link_target_.data() + link_served_, count);
    link_served_ += count;
    if (count == 0) {
      entry_finished_ = true;
    }
    return static_cast<int64_t>(count);
  }

  static la_ssize_t ReadCallback(archive* handle, void* self_pointer, const void** block) {
    auto* self = static_cast<LibarchiveDecoder*>(self_pointer);
    Result<size_t> read = self->source_->ReadAt(static_cast<uint64_t>(self->position_), self->block_.data(),
                                                self->block_.size());
    const int64_t got = read.ok() ? static_cast<int64_t>(*read) : -1;
    if (got < 0) {
      self->read_failed_ = true;
      archive_set_error(handle, EIO, "cannot read the plain archive");
      return ARCHIVE_FATAL;
    }
    self->position_ += got;
    *block = self->block_.data();
    return static_cast<la_ssize_t>(got);
  }

  static la_int64_t SkipCallback(archive*, void* self_pointer, la_int64_t request) {
    auto* self = static_cast<LibarchiveDecoder*>(self_pointer);
    const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(self->source_->Size()) - self->position_);
    const int64_t skipped = std::clamp<int64_t>(request, 0, left);
    self->position_ += skipped;
    return skipped;
  }

  static la_int64_t SeekCallback(archive*, void* self_pointer, la_int64_t offset, int whence) {
    auto* self = static_cast<LibarchiveDecoder*>(self_pointer);
    const auto size = static_cast<int64_t>(self->source_->Size());
    int64_t base = 0;
    switch (whence) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: base = self->position_; break;
      case SEEK_END: base = size; break;
      default: return ARCHIVE_FATAL;
    }
    // Overflow-safe: offset comes from archive data and may be anything.
    if ((offset > 0 && base > size - offset) || (offset < 0 && base < -offset)) {
      return ARCHIVE_FATAL;
    }
    self->position_ = base + offset;
    return self->position_;
  }

  static int CloseCallback(archive*, void*) { return ARCHIVE_OK; }

  // The engine result for the reader's current error; fallback when nothing more specific is known.
  int LibraryFailure(int fallback) const {
    if (read_failed_) {
      return ERAR_EREAD;
    }
    if (archive_errno(reader_.get()) == ENOMEM) {
      return ERAR_NO_MEMORY;
    }
    // libarchive reports unsupported features (methods, dictionaries, versions) only in its text.
    const char* text = archive_error_string(reader_.get());
    if (text != nullptr && (std::strstr(text, "nsupported") != nullptr || std::strstr(text, "not supported"))) {
      return ERAR_UNKNOWN_FORMAT;
    }
    return fallback;
  }

  int FailEntry(int code, bool fatal) {
    entry_error_ = code;
    entry_finished_ = true;
    return fatal ? Break(code) : code;
  }

  int Break(int code) {
    broken_ = code;
    return code;
  }

  std::shared_ptr<ByteSource> source_;
  std::vector<unsigned char> block_;  // the read callback's buffer; libarchive keeps pointing into it
  int64_t position_ = 0;              // next byte of the source the read callback delivers
  bool read_failed_ = false;          // the source failed, as opposed to the data being bad
  ArchiveReader reader_;
  int broken_ = ERAR_SUCCESS;         // set once libarchive cannot go on at all
  bool has_entry_ = false;
  bool entry_finished_ = false;
  int entry_error_ = ERAR_SUCCESS;
  int64_t claimed_size_ = -1;         // unpacked size from the header, -1 when unknown
  int64_t produced_ = 0;              // decoded bytes handed out for the current entry
  std::string name_;
  std::string link_target_;  // a symbolic link's target, served as its data
  size_t link_served_ = 0;
};

}  // namespace

std::unique_ptr<EntryDecoder> OpenLibarchiveDecoder(std::shared_ptr<ByteSource> plain_archive, int* result) {
  auto decoder = std::make_unique<LibarchiveDecoder>(std::move(plain_archive));
  *result = decoder->Open();
  if (*result != ERAR_SUCCESS) {
    return nullptr;
  }
  return decoder;
}

}  // namespace orvelle::engine

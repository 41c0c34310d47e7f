#include "decode/unarr_decoder.h"

#include <sys/mman.h>
#include <unistd.h>
#include <unarr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "decode/byte_sources.h"
#include "unique_fd.h"
#include "decode/unlinked_temp_file.h"
#include "unrar_api.h"

namespace orvelle::engine {
namespace {

// Block size for copying into the temporary file and for decoding entries that are dropped.
constexpr size_t kBlockBytes = 1024 * 1024;
constexpr unsigned char kRar5Signature[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};

struct StreamClose {
  void operator()(ar_stream* stream) const { ar_close(stream); }
};
struct ArchiveClose {
  void operator()(ar_archive* archive) const { ar_close_archive(archive); }
};

// A read-only mapping of a whole file, unmapped on destruction.
class FileMapping {
 public:
  FileMapping() = default;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping() {
    if (address_ != nullptr) {
      ::munmap(address_, length_);
    }
  }
  bool Map(int fd, size_t length) {
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
      return false;
    }
    address_ = address;
    length_ = length;
    return true;
  }
  const void* Data() const { return address_; }

 private:
  void* address_ = nullptr;
  size_t length_ = 0;
};

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Copies the whole source into fd. 0, 18 (source failed) or 19 (write failed).
int CopyIntoFile(ByteSource& source, int fd) {
  const auto size = static_cast<int64_t>(source.Size());
  std::vector<unsigned char> block(static_cast<size_t>(std::clamp<int64_t>(size, 1, kBlockBytes)));
  int64_t offset = 0;
  while (offset < size) {
    Result<size_t> read = source.ReadAt(static_cast<uint64_t>(offset), block.data(), block.size());
    if (!read.ok()) {
      return read.status().code();
    }
    const auto got = static_cast<int64_t>(*read);
    if (got == 0) {
      break;  // a source shorter than it said: unarr sees a truncated archive
    }
    int64_t written = 0;
    while (written < got) {
      const ssize_t put = ::pwrite(fd, block.data() + written, static_cast<size_t>(got - written),
                                   static_cast<off_t>(offset + written));
      if (put < 0) {
        if (errno == EINTR) {
          continue;
        }
        return ERAR_EWRITE;
      }
      written += put;
    }
    offset += got;
  }
  return ERAR_SUCCESS;
}

class UnarrDecoder final : public EntryDecoder {
 public:
  explicit UnarrDecoder(std::shared_ptr<ByteSource> source) : source_(std::move(source)) {}

  int Open() {
    int result = OpenStream();
    if (result != ERAR_SUCCESS) {
      return result;
    }
    archive_.reset(ar_open_rar_archive(stream_.get()));
    if (!archive_) {
      return LooksLikeRar5() ? ERAR_UNKNOWN_FORMAT : ERAR_BAD_ARCHIVE;
    }
    return ERAR_SUCCESS;
  }

  int NextEntry() override {
    if (has_entry_ && remaining_ > 0 && entry_error_ == ERAR_SUCCESS) {
      // Decode and drop the rest: the next entry of a solid stream builds on it.
      std::vector<unsigned char> scratch(std::min<size_t>(kBlockBytes, remaining_));
      while (remaining_ > 0) {
        if (Read(scratch.data(), scratch.size()) < 0) {
          break;  // unarr still finds the next header; its data will show whether it suffered
        }
      }
    }
    has_entry_ = false;
    if (!ar_parse_entry(archive_.get())) {
      return ar_at_eof(archive_.get()) ? ERAR_END_ARCHIVE : ERAR_BAD_DATA;
    }
    has_entry_ = true;
    entry_error_ = ERAR_SUCCESS;
    remaining_ = ar_entry_get_size(archive_.get());
    const char* name = ar_entry_get_name(archive_.get());
    name_ = name != nullptr ? name : "";
    return ERAR_SUCCESS;
  }

  int64_t Read(void* buffer, size_t n) override {
    if (!has_entry_) {
      return -ERAR_UNKNOWN;
    }
    if (entry_error_ != ERAR_SUCCESS) {
      return -entry_error_;
    }
    // unarr must be asked for exactly the stated size, never more: that also caps hostile output.
    const size_t count = std::min({n, remaining_, kBlockBytes});
    if (count == 0) {
      return 0;
    }
    if (!ar_entry_uncompress(archive_.get(), buffer, count)) {
      entry_error_ = ERAR_BAD_DATA;
      return -entry_error_;
    }
    remaining_ -= count;
    return static_cast<int64_t>(count);
  }

  std::string CurrentName() const override { return has_entry_ ? name_ : std::string(); }

 private:
  int OpenStream() {
    if (auto* file = dynamic_cast<FileByteSource*>(source_.get()); file != nullptr && file->IsWholeFile()) {
      // Through our own descriptor: the very file we were given, even if its name moved since.
      stream_.reset(ar_open_file(DescriptorPath(file->Descriptor()).c_str()));
      if (!stream_) {
        stream_.reset(ar_open_file(file->Path().c_str()));
      }
      return stream_ ? ERAR_SUCCESS : ERAR_EOPEN;
    }
    int result = ERAR_SUCCESS;
    temp_file_ = CreateUnlinkedTempFile(&result);
    if (!temp_file_.Valid()) {
      return result;
    }
    result = CopyIntoFile(*source_, temp_file_.Get());
    if (result != ERAR_SUCCESS) {
      return result;
    }
    stream_.reset(ar_open_file(DescriptorPath(temp_file_.Get()).c_str()));
    if (stream_) {
      return ERAR_SUCCESS;
    }
    // No /proc: hand unarr a mapping of the file instead.
    const off_t length = ::lseek(temp_file_.Get(), 0, SEEK_END);
    if (length <= 0) {
      return ERAR_BAD_ARCHIVE;
    }
    if (!mapping_.Map(temp_file_.Get(), static_cast<size_t>(length))) {
      return ERAR_NO_MEMORY;
    }
    stream_.reset(ar_open_memory(mapping_.Data(), static_cast<size_t>(length)));
    return stream_ ? ERAR_SUCCESS : ERAR_NO_MEMORY;
  }

  bool LooksLikeRar5() const {
    unsigned char head[sizeof(kRar5Signature)] = {};
    Result<size_t> got = source_->ReadAt(0, head, sizeof(head));
    return got.ok() && *got == sizeof(head) &&
           std::memcmp(head, kRar5Signature, sizeof(head)) == 0;
  }

  // Declared in the order they are needed, so they are released in reverse: archive, stream, file.
  std::shared_ptr<ByteSource> source_;
  UniqueFd temp_file_;
  FileMapping mapping_;
  std::unique_ptr<ar_stream, StreamClose> stream_;
  std::unique_ptr<ar_archive, ArchiveClose> archive_;
  bool has_entry_ = false;
  int entry_error_ = ERAR_SUCCESS;
  size_t remaining_ = 0;  // bytes of the current entry not yet decoded
  std::string name_;
};

}  // namespace

std::unique_ptr<EntryDecoder> OpenUnarrDecoder(std::shared_ptr<ByteSource> plain_archive, int* result) {
  auto decoder = std::make_unique<UnarrDecoder>(std::move(plain_archive));
  *result = decoder->Open();
  if (*result != ERAR_SUCCESS) {
    return nullptr;
  }
  return decoder;
}

}  // namespace orvelle::engine

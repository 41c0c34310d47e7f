#include "volume/volume_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/result.h"
#include "unrar_api.h"

namespace orvelle::engine {

namespace {

// An open, regular file and what identifies it on disk; the caller owns the descriptor.
struct OpenedFile {
  int fd = -1;
  struct stat info {};
};

Result<OpenedFile> OpenRegularFile(const std::string& path) {
  OpenedFile opened;
  opened.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (opened.fd < 0) return Status(ERAR_EOPEN);
  if (fstat(opened.fd, &opened.info) != 0 || !S_ISREG(opened.info.st_mode)) {
    ::close(opened.fd);
    return Status(ERAR_EOPEN);
  }
  return opened;
}

}  // namespace

// The process's open volume descriptors: at most VolumeFile::kOpenDescriptorLimit of them not in use by
// a read; the least recently used idle one is closed to make room.
class VolumeDescriptors {
 public:
  // Hands out the file's descriptor for one read, opening it again when it was closed.
  static Result<int> Acquire(const VolumeFile& file) {
    std::lock_guard lock(mutex);
    if (file.fd_ < 0) {
      Result<OpenedFile> opened = OpenRegularFile(file.reopen_path_);
      if (!opened.ok()) return Status(ERAR_EREAD);
      // Renamed or replaced since: reading another file's bytes at this file's offsets would be worse
      // than failing.
      if (static_cast<uint64_t>(opened->info.st_dev) != file.device_ ||
          static_cast<uint64_t>(opened->info.st_ino) != file.inode_) {
        ::close(opened->fd);
        return Status(ERAR_EREAD);
      }
      Admit(file, opened->fd);
    }
    ++file.readers_;
    file.last_use_ = ++use_clock;
    return file.fd_;
  }

  static void Release(const VolumeFile& file) {
    std::lock_guard lock(mutex);
    --file.readers_;
  }

  // Takes over a descriptor just opened for the file.
  static void Adopt(const VolumeFile& file, int fd) {
    std::lock_guard lock(mutex);
    Admit(file, fd);
    file.last_use_ = ++use_clock;
  }

  static void Forget(const VolumeFile& file) {
    std::lock_guard lock(mutex);
    if (file.fd_ < 0) return;
    ::close(file.fd_);
    file.fd_ = -1;
    open_files.erase(std::find(open_files.begin(), open_files.end(), &file));
  }

  static size_t Count() {
    std::lock_guard lock(mutex);
    return open_files.size();
  }

 private:
  static void Admit(const VolumeFile& file, int fd) {
    while (open_files.size() >= VolumeFile::kOpenDescriptorLimit) {
      auto oldest = open_files.end();
      for (auto it = open_files.begin(); it != open_files.end(); ++it) {
        if ((*it)->readers_ == 0 && (oldest == open_files.end() || (*it)->last_use_ < (*oldest)->last_use_)) {
          oldest = it;
        }
      }
      if (oldest == open_files.end()) break;  // every one is being read from right now
      ::close((*oldest)->fd_);
      (*oldest)->fd_ = -1;
      open_files.erase(oldest);
    }
    file.fd_ = fd;
    open_files.push_back(&file);
  }

  static inline std::mutex mutex;
  static inline std::vector<const VolumeFile*> open_files;
  static inline uint64_t use_clock = 0;
};

Result<std::shared_ptr<VolumeFile>> VolumeFile::Open(const std::string& path) {
  Result<OpenedFile> opened = OpenRegularFile(path);
  if (!opened.ok()) return opened.status();
  const struct stat& info = opened->info;
  std::shared_ptr<VolumeFile> file(new VolumeFile(path, static_cast<int64_t>(info.st_size),
                                                  static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)));
  // Opened again later by this name: a relative one must not follow a change of working folder.
  if (!path.empty() && path.front() != '/') {
    std::array<char, 4096> cwd{};
    if (getcwd(cwd.data(), cwd.size()) != nullptr) file->reopen_path_ = std::string(cwd.data()) + "/" + path;
  }
  // Kept open: the volume's headers are read right after.
  VolumeDescriptors::Adopt(*file, opened->fd);
  return file;
}

VolumeFile::~VolumeFile() { VolumeDescriptors::Forget(*this); }

size_t VolumeFile::OpenDescriptorCount() { return VolumeDescriptors::Count(); }

Result<size_t> VolumeFile::ReadAt(int64_t offset, void* buffer, size_t n) const {
  if (offset < 0) return Status(ERAR_EREAD);
  Result<int> fd = VolumeDescriptors::Acquire(*this);
  if (!fd.ok()) return fd.status();
  size_t done = 0;
  bool failed = false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < n) {
    const ssize_t got = ::pread(*fd, out + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  VolumeDescriptors::Release(*this);
  if (failed) return Status(ERAR_EREAD);
  return done;
}

Result<SignaturePosition> FindSignature(const VolumeFile& file, int64_t from) {
  static const uint8_t kRar4[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  static const uint8_t kRar5[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  constexpr size_t kChunk = 64 * 1024;
  std::vector<uint8_t> buffer(kChunk + kRar5SignatureSize);
  for (int64_t base = std::max<int64_t>(from, 0); base < kSignatureSearchLimit && base < file.size(); base += kChunk) {
    Result<size_t> got = file.ReadAt(base, buffer.data(), buffer.size());
    if (!got.ok()) return got.status();
    const size_t usable = *got;
    if (usable < kRar4SignatureSize) break;
    for (size_t i = 0; i < kChunk && i + kRar4SignatureSize <= usable; ++i) {
      if (buffer[i] != 0x52) continue;
      if (i + kRar5SignatureSize <= usable && std::memcmp(&buffer[i], kRar5, sizeof kRar5) == 0) {
        return SignaturePosition{base + static_cast<int64_t>(i), ArchiveFormat::Rar5};
      }
      if (std::memcmp(&buffer[i], kRar4, sizeof kRar4) == 0) {
        return SignaturePosition{base + static_cast<int64_t>(i), ArchiveFormat::Rar4};
      }
    }
  }
  return Status(ERAR_BAD_ARCHIVE);
}

Status PlainHeaderReader::Read(int64_t offset, void* buffer, size_t n) {
  if (offset < 0) return ERAR_EREAD;
  const int64_t window_end = window_offset_ + static_cast<int64_t>(window_size_);
  if (offset >= window_offset_ && offset + static_cast<int64_t>(n) <= window_end) {
    std::memcpy(buffer, window_.data() + (offset - window_offset_), n);
    return kOk;
  }
  // Larger than any window (a big header): read it directly and leave the window alone.
  if (n > kLargestWindow) {
    Result<size_t> got = file_.ReadAt(offset, buffer, n);
    if (!got.ok()) return got.status();
    return *got == n ? kOk : Status(ERAR_BAD_DATA);
  }
  const bool close_behind = window_size_ > 0 && offset >= window_offset_ &&
                            offset - window_end < static_cast<int64_t>(next_window_);
  next_window_ = close_behind ? std::min(next_window_ * 2, kLargestWindow) : kSmallestWindow;
  const size_t wanted = std::max(next_window_, n);
  if (window_.size() < wanted) window_.resize(wanted);
  window_size_ = 0;
  Result<size_t> got = file_.ReadAt(offset, window_.data(), wanted);
  if (!got.ok()) return got.status();
  window_offset_ = offset;
  window_size_ = *got;
  if (window_size_ < n) return ERAR_BAD_DATA;
  std::memcpy(buffer, window_.data(), n);
  return kOk;
}

}  // namespace orvelle::engine

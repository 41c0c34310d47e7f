#include "volume/volume_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "unrar_api.h"

namespace orvelle::engine {

std::shared_ptr<VolumeFile> VolumeFile::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<VolumeFile>(new VolumeFile(fd, path, static_cast<int64_t>(info.st_size),
                                                    static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)));
}

VolumeFile::~VolumeFile() { ::close(fd_); }

int64_t VolumeFile::ReadAt(int64_t offset, void* buffer, size_t n) const {
  if (offset < 0) return -1;
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < n) {
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

bool FindSignature(const VolumeFile& file, int64_t* offset, ArchiveFormat* format) {
  static const uint8_t kRar4[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  static const uint8_t kRar5[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  constexpr size_t kChunk = 64 * 1024;
  std::vector<uint8_t> buffer(kChunk + kRar5SignatureSize);
  for (int64_t base = 0; base < kSignatureSearchLimit && base < file.size(); base += kChunk) {
    const int64_t got = file.ReadAt(base, buffer.data(), buffer.size());
    if (got < static_cast<int64_t>(kRar4SignatureSize)) return false;
    const size_t usable = static_cast<size_t>(got);
    for (size_t i = 0; i < kChunk && i + kRar4SignatureSize <= usable; ++i) {
      if (buffer[i] != 0x52) continue;
      if (i + kRar5SignatureSize <= usable && std::memcmp(&buffer[i], kRar5, sizeof kRar5) == 0) {
        *offset = base + static_cast<int64_t>(i);
        *format = ArchiveFormat::Rar5;
        return true;
      }
      if (std::memcmp(&buffer[i], kRar4, sizeof kRar4) == 0) {
        *offset = base + static_cast<int64_t>(i);
        *format = ArchiveFormat::Rar4;
        return true;
      }
    }
  }
  return false;
}

int PlainHeaderReader::Read(int64_t offset, void* buffer, size_t n) {
  if (offset < 0) return ERAR_EREAD;
  const int64_t window_end = window_offset_ + static_cast<int64_t>(window_size_);
  if (offset >= window_offset_ && offset + static_cast<int64_t>(n) <= window_end) {
    std::memcpy(buffer, window_.data() + (offset - window_offset_), n);
    return ERAR_SUCCESS;
  }
  // Larger than any window (a big header): read it directly and leave the window alone.
  if (n > kLargestWindow) {
    const int64_t got = file_.ReadAt(offset, buffer, n);
    if (got < 0) return ERAR_EREAD;
    return static_cast<size_t>(got) == n ? ERAR_SUCCESS : ERAR_BAD_DATA;
  }
  const bool close_behind = window_size_ > 0 && offset >= window_offset_ &&
                            offset - window_end < static_cast<int64_t>(next_window_);
  next_window_ = close_behind ? std::min(next_window_ * 2, kLargestWindow) : kSmallestWindow;
  const size_t wanted = std::max(next_window_, n);
  if (window_.size() < wanted) window_.resize(wanted);
  window_size_ = 0;
  const int64_t got = file_.ReadAt(offset, window_.data(), wanted);
  if (got < 0) return ERAR_EREAD;
  window_offset_ = offset;
  window_size_ = static_cast<size_t>(got);
  if (window_size_ < n) return ERAR_BAD_DATA;
  std::memcpy(buffer, window_.data(), n);
  return ERAR_SUCCESS;
}

}  // namespace orvelle::engine

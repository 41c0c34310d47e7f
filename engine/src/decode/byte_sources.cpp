#include "decode/byte_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "unrar_api.h"

namespace orvelle::engine {

FileByteSource::FileByteSource(UniqueFd fd, std::string path, int64_t offset, int64_t length, bool whole_file)
    : fd_(std::move(fd)), path_(std::move(path)), offset_(offset), length_(length), whole_file_(whole_file) {}

Result<std::unique_ptr<FileByteSource>> FileByteSource::Open(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return Status(ERAR_EOPEN);
  return std::unique_ptr<FileByteSource>(new FileByteSource(std::move(fd), path, 0, info.st_size, true));
}

Result<std::unique_ptr<FileByteSource>> FileByteSource::OpenRange(const std::string& path, int64_t offset,
                                                                  int64_t length) {
  Result<std::unique_ptr<FileByteSource>> whole = Open(path);
  if (!whole.ok()) return whole.status();
  const int64_t file_size = (*whole)->length_;
  if (offset < 0 || length < 0 || offset > file_size || length > file_size - offset) return Status(ERAR_BAD_DATA);
  const bool whole_file = offset == 0 && length == file_size;
  return std::unique_ptr<FileByteSource>(
      new FileByteSource(std::move((*whole)->fd_), path, offset, length, whole_file));
}

Result<size_t> FileByteSource::ReadAt(uint64_t offset, void* buffer, size_t n) {
  if (offset >= static_cast<uint64_t>(length_)) {
    return size_t{0};
  }
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(n, static_cast<uint64_t>(length_) - offset));
  size_t done = 0;
  while (done < wanted) {
    const ssize_t got = ::pread(fd_.Get(), static_cast<char*>(buffer) + done, wanted - done,
                                static_cast<off_t>(static_cast<uint64_t>(offset_) + offset + done));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Status(ERAR_EREAD);
    }
    if (got == 0) {
      break;  // the file shrank under us: report what there is, the reader sees a short archive
    }
    done += static_cast<size_t>(got);
  }
  return done;
}

Result<size_t> MemoryByteSource::ReadAt(uint64_t offset, void* buffer, size_t n) {
  if (offset >= bytes_.size()) {
    return size_t{0};
  }
  const size_t count = std::min<size_t>(n, bytes_.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, bytes_.data() + offset, count);
  return count;
}

}  // namespace orvelle::engine

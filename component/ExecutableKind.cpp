#include "ExecutableKind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "TextConversion.h"

namespace orvelle::component {

namespace {

uint16_t ReadLittle16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadLittle32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

constexpr size_t kMzHeaderSize = 64;
constexpr size_t kNewHeaderOffsetField = 0x3C;
constexpr size_t kNeTargetOsField = 0x36;
constexpr uint8_t kNeTargetOs2 = 1;
constexpr size_t kPeOptionalHeaderOffset = 24;  // after "PE\0\0" and the 20-byte file header
constexpr size_t kPeSubsystemField = 68;         // inside the optional header, PE32 and PE32+ alike
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint16_t kPosixSubsystem = 7;

bool EndsWithPif(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".pif";
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<ExecutableKind> ExecutableKindOf(const ByteReader& read) {
  unsigned char mz[kMzHeaderSize];
  if (read(0, mz, sizeof mz) < sizeof mz || mz[0] != 'M' || mz[1] != 'Z') return std::nullopt;

  const uint32_t new_header = ReadLittle32(mz + kNewHeaderOffsetField);
  unsigned char header[kPeOptionalHeaderOffset + kPeSubsystemField + 2] = {};
  const size_t got = new_header >= kMzHeaderSize ? read(new_header, header, sizeof header) : 0;
  if (got >= 4 && std::memcmp(header, "PE\0\0", 4) == 0) {
    if (got < kPeOptionalHeaderOffset + 2) return std::nullopt;  // PE signature with its headers cut off
    const uint16_t magic = ReadLittle16(header + kPeOptionalHeaderOffset);
    if (magic == kPe32PlusMagic) return kWindows64;
    if (magic != kPe32Magic) return std::nullopt;
    if (got >= sizeof header && ReadLittle16(header + kPeOptionalHeaderOffset + kPeSubsystemField) == kPosixSubsystem)
      return kPosix;
    return kWindows32;
  }
  if (got >= 2 && header[0] == 'N' && header[1] == 'E') {
    if (got > kNeTargetOsField && header[kNeTargetOsField] == kNeTargetOs2) return kOs2;
    return kWindows16;
  }
  if (got >= 2 && header[0] == 'L' && (header[1] == 'E' || header[1] == 'X')) return kOs2;
  return kDos;
}

std::optional<ExecutableKind> ExecutableKindOfFile(const std::string& path) {
  // O_NONBLOCK: a FIFO given as the path must not hang the caller.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const ByteReader read = [&](uint64_t offset, unsigned char* buffer, size_t size) -> size_t {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(file.Get(), buffer + done, size - done, static_cast<off_t>(offset + done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  };
  if (const auto kind = ExecutableKindOf(read)) return kind;
  if (EndsWithPif(path)) return kPif;
  return std::nullopt;
}

bool IsExecutableFile(const std::wstring& path) {
  const auto kind = ExecutableKindOfFile(NarrowFromWide(path));
  return kind && *kind >= kWindows32 && *kind <= kOs2;
}

}  // namespace orvelle::component

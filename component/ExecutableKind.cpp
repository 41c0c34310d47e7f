#include "ExecutableKind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "TextConversion.h"

namespace {

uint16_t ReadLittle16(const unsigned char* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t ReadLittle32(const unsigned char* P) {
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
         (static_cast<uint32_t>(P[3]) << 24);
}

constexpr size_t MzHeaderSize = 64;
constexpr size_t NewHeaderOffsetField = 0x3C;
constexpr size_t NeTargetOsField = 0x36;
constexpr uint8_t NeTargetOs2 = 1;
constexpr size_t PeOptionalHeaderOffset = 24;  // after "PE\0\0" and the 20-byte file header
constexpr size_t PeSubsystemField = 68;         // inside the optional header, PE32 and PE32+ alike
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr uint16_t PosixSubsystem = 7;

bool EndsWithPif(const std::string& Path) {
  if (Path.size() < 4) return false;
  std::string Tail = Path.substr(Path.size() - 4);
  for (char& C : Tail)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Tail == ".pif";
}

class TFileDescriptor {
 public:
  explicit TFileDescriptor(int Fd) : Fd(Fd) {}
  ~TFileDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return Fd; }

 private:
  int Fd;
};

}  // namespace

std::optional<TExecutableKind> ExecutableKindOf(const TByteReader& Read) {
  unsigned char Mz[MzHeaderSize];
  if (Read(0, Mz, sizeof Mz) < sizeof Mz || Mz[0] != 'M' || Mz[1] != 'Z') return std::nullopt;

  const uint32_t NewHeader = ReadLittle32(Mz + NewHeaderOffsetField);
  unsigned char Header[PeOptionalHeaderOffset + PeSubsystemField + 2] = {};
  const size_t Got = NewHeader >= MzHeaderSize ? Read(NewHeader, Header, sizeof Header) : 0;
  if (Got >= 4 && std::memcmp(Header, "PE\0\0", 4) == 0) {
    if (Got < PeOptionalHeaderOffset + 2) return std::nullopt;  // PE signature with its headers cut off
    const uint16_t Magic = ReadLittle16(Header + PeOptionalHeaderOffset);
    if (Magic == Pe32PlusMagic) return ekWindows64;
    if (Magic != Pe32Magic) return std::nullopt;
    if (Got >= sizeof Header && ReadLittle16(Header + PeOptionalHeaderOffset + PeSubsystemField) == PosixSubsystem)
      return ekPosix;
    return ekWindows32;
  }
  if (Got >= 2 && Header[0] == 'N' && Header[1] == 'E') {
    if (Got > NeTargetOsField && Header[NeTargetOsField] == NeTargetOs2) return ekOS2;
    return ekWindows16;
  }
  if (Got >= 2 && Header[0] == 'L' && (Header[1] == 'E' || Header[1] == 'X')) return ekOS2;
  return ekDos;
}

std::optional<TExecutableKind> ExecutableKindOfFile(const std::string& Path) {
  // O_NONBLOCK: a FIFO given as the path must not hang the caller.
  TFileDescriptor File(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (File.Get() < 0) return std::nullopt;
  struct stat Info {};
  if (::fstat(File.Get(), &Info) != 0 || !S_ISREG(Info.st_mode)) return std::nullopt;
  const TByteReader Read = [&](uint64_t Offset, unsigned char* Buffer, size_t Size) -> size_t {
    size_t Done = 0;
    while (Done < Size) {
      const ssize_t N = ::pread(File.Get(), Buffer + Done, Size - Done, static_cast<off_t>(Offset + Done));
      if (N <= 0) break;
      Done += static_cast<size_t>(N);
    }
    return Done;
  };
  if (const auto Kind = ExecutableKindOf(Read)) return Kind;
  if (EndsWithPif(Path)) return ekPif;
  return std::nullopt;
}

bool IsExecutableFile(const std::wstring& Path) {
  const auto Kind = ExecutableKindOfFile(NarrowFromWide(Path));
  return Kind && *Kind >= ekWindows32 && *Kind <= ekOS2;
}

// Recognises executable files by their headers (MZ, with a PE, NE or LE/LX header behind it), giving
// the kind codes the self-extractor test works with.
#ifndef ORVELLE_EXECUTABLE_KIND_H
#define ORVELLE_EXECUTABLE_KIND_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvelle::component {

enum ExecutableKind {
  kWindows32 = 0,  // PE32
  kDos = 1,        // MZ without a recognised newer header
  kWindows16 = 2,  // NE for Windows
  kPif = 3,        // program information file (".pif")
  kPosix = 4,      // PE32 for the POSIX subsystem
  kOs2 = 5,        // NE for OS/2, LE, LX
  kWindows64 = 6   // PE32+
};

// Reads up to Size bytes at Offset into Buffer and returns how many it read (fewer at the end of file).
using ByteReader = std::function<size_t(uint64_t offset, unsigned char* buffer, size_t size)>;

// The kind of the executable that Read delivers, or nullopt when it is no executable.
std::optional<ExecutableKind> ExecutableKindOf(const ByteReader& read);

// The kind of the regular file at Path (8-bit), or nullopt for a missing or unreadable file, a folder, or
// a file that is no executable. A non-MZ file named ".pif" counts as a PIF, as it does for Windows.
std::optional<ExecutableKind> ExecutableKindOfFile(const std::string& path);

// True for the kinds 0 to 5; false for a 64-bit Windows program and for anything that is no executable.
bool IsExecutableFile(const std::wstring& path);

}  // namespace orvelle::component

#endif

// Recognises executable files by their headers (MZ, with a PE, NE or LE/LX header behind it), giving
// the kind codes the self-extractor test works with.
#ifndef ORVELLE_EXECUTABLE_KIND_H
#define ORVELLE_EXECUTABLE_KIND_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

enum TExecutableKind {
  ekWindows32 = 0,  // PE32
  ekDos = 1,        // MZ without a recognised newer header
  ekWindows16 = 2,  // NE for Windows
  ekPif = 3,        // program information file (".pif")
  ekPosix = 4,      // PE32 for the POSIX subsystem
  ekOS2 = 5,        // NE for OS/2, LE, LX
  ekWindows64 = 6   // PE32+
};

// Reads up to Size bytes at Offset into Buffer and returns how many it read (fewer at the end of file).
using TByteReader = std::function<size_t(uint64_t Offset, unsigned char* Buffer, size_t Size)>;

// The kind of the executable that Read delivers, or nullopt when it is no executable.
std::optional<TExecutableKind> ExecutableKindOf(const TByteReader& Read);

// The kind of the regular file at Path (8-bit), or nullopt for a missing or unreadable file, a folder, or
// a file that is no executable. A non-MZ file named ".pif" counts as a PIF, as it does for Windows.
std::optional<TExecutableKind> ExecutableKindOfFile(const std::string& Path);

// True for the kinds 0 to 5; false for a 64-bit Windows program and for anything that is no executable.
bool IsExecutableFile(const std::wstring& Path);

#endif

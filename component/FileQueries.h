// What the component asks of the file system: existence, size and time of files.
#ifndef ORVELLE_FILE_QUERIES_H
#define ORVELLE_FILE_QUERIES_H

#include <cstdint>
#include <string>

#include "DosDateTime.h"

namespace orvelle::component {

// True for an existing regular file (not a folder) at the 8-bit Path.
bool RegularFileExists(const std::string& path);

// True when something that is not a folder lies at Path; a symbolic link counts, even a dangling one, so
// that replacing it goes through the replace decision.
bool TargetFileExists(const std::wstring& path);

// Size in bytes of the file at Path, 0 when there is none.
int64_t GetFileSize64(const std::wstring& path);

// Local last-write time of the file at Path at MS-DOS resolution (even seconds), 0 when the file
// cannot be opened or its time has no MS-DOS form.
TDateTime GetFileDateTime(const std::wstring& path);

}  // namespace orvelle::component

#endif

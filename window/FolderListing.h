// Looks into folders on disk for the extraction commands.
#ifndef ORVELLE_FOLDERLISTING_H
#define ORVELLE_FOLDERLISTING_H

#include <QString>

namespace orvelle::window {

// True when folder can be listed and holds nothing but its "." and ".." entries. A folder that does
// not exist or cannot be read is not called empty, so the caller's overwrite question is not skipped
// on a guess.
bool IsFolderEmpty(const QString& folder);

// True when path names an existing folder.
bool FolderExists(const QString& path);

}  // namespace orvelle::window

#endif

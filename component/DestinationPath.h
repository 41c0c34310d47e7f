// Where an archive entry is written, and whether that place lies inside the destination folder.
#ifndef ORVELLE_DESTINATION_PATH_H
#define ORVELLE_DESTINATION_PATH_H

#include <string>

namespace orvelle::component {

// Folder (ending in "/") followed by the whole name inside the archive when RestoreFolder is set, else
// by the part of the name after its last "/".
std::wstring BuildDestinationName(const std::wstring& folder, const std::wstring& name_in_archive, bool restore_folder);

// Whether DestinationName, with its "." and ".." steps and repeated separators resolved by text alone,
// names something strictly below Folder. The folder itself is not inside it.
bool LiesInsideFolder(const std::wstring& destination_name, const std::wstring& folder);

}  // namespace orvelle::component

#endif

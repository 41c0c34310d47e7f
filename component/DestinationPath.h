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

// destination_name as it is handed to the engine once LiesInsideFolder agreed: folder followed by the
// steps below it with "." and ".." already resolved, so that the system never resolves a ".." after a
// link the name passes (which would undo the check). Empty when destination_name does not lie inside
// folder.
std::wstring ContainedDestinationName(const std::wstring& destination_name, const std::wstring& folder);

}  // namespace orvelle::component

#endif

// Opening folders below an output folder so that no name, ".." step or link on the way - the archive's,
// an earlier extraction's or the user's own - resolves outside it.
#ifndef ORVELLE_ENGINE_OUTPUT_FOLDER_BENEATH_H
#define ORVELLE_ENGINE_OUTPUT_FOLDER_BENEATH_H

#include <sys/stat.h>

#include <compare>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace orvelle::engine {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

inline FileIdentity IdentityOf(const struct stat& info) { return FileIdentity{info.st_dev, info.st_ino}; }

// Asked for each link met on the way; true refuses to pass through it.
using LinkVeto = std::function<bool(const struct stat& link_info)>;

// Opens (as an O_PATH descriptor) the folder that components - plain names, none of them "", "." or
// ".." - name below root_fd, making the missing ones. Links on the way are followed only as far as they
// stay below root_fd: the kernel sees to it with openat2(RESOLVE_BENEATH); where it lacks openat2 the
// path is walked one component at a time with O_NOFOLLOW and each link's text is followed by hand.
// ERAR_ECREATE when the folder cannot be reached inside root_fd.
Result<UniqueFd> OpenFolderBeneath(int root_fd, const std::vector<std::string>& components, const LinkVeto& veto);

// The number of folders from root_fd down to folder_fd, counted on disk by following ".." up from
// folder_fd: where a folder really is, whatever links its path passed. ERAR_ECREATE when root_fd is not
// above folder_fd.
Result<int> DepthBelow(int root_fd, int folder_fd);

}  // namespace orvelle::engine

#endif

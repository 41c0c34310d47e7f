/*
 * Makes a uniquely named folder for one test below the system's temporary folder with mkdtemp and
 * removes it with its contents. path_ stays empty when creation fails, and then Clear and the
 * destructor do nothing. Before removing, both add owner permissions to every folder below, so
 * read-only folders cannot block removal.
 */
#include "scratch_folder.h"

#include <stdlib.h>

namespace orvelle::test_support {
namespace {

namespace fs = std::filesystem;

// Folders restored read-only from an archive, or made so by a test, would stop the removal of what
// they hold.
void MakeFoldersWritable(const std::string& root) {
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Symbolic links are left alone, so permissions of folders they point to are not changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& prefix) {
  std::error_code error;
  std::string pattern = (fs::temp_directory_path(error) / ("orvelle-" + prefix + "-XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is edited through
  // pattern.data().
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  MakeFoldersWritable(path_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ScratchFolder::Clear() const {
  if (path_.empty()) return;
  MakeFoldersWritable(path_);
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(path_, ignored)) fs::remove_all(entry.path(), ignored);
}

}  // namespace orvelle::test_support

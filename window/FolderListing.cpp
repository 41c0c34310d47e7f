#include "FolderListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace orvelle::window {

namespace {

struct DirCloser {
  void operator()(DIR* handle) const { closedir(handle); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool IsDotEntry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

}  // namespace

bool IsFolderEmpty(const QString& folder) {
  const QByteArray path = folder.toLocal8Bit();
  DirHandle listing(opendir(path.constData()));
  if (!listing) return false;
  // Every kind of entry counts, hidden ones included; only the two dot entries are not contents.
  while (const dirent* entry = readdir(listing.get()))
    if (!IsDotEntry(entry->d_name)) return false;
  return true;
}

bool FolderExists(const QString& path) {
  if (path.isEmpty()) return false;
  struct stat info {};
  return stat(path.toLocal8Bit().constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace orvelle::window

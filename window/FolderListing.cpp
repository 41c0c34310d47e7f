#include "FolderListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace orvelle::window {

namespace {

struct DirCloser {
  void operator()(DIR* Handle) const { closedir(Handle); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool IsDotEntry(const char* Name) { return std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0; }

}  // namespace

bool IsFolderEmpty(const QString& Folder) {
  const QByteArray Path = Folder.toLocal8Bit();
  DirHandle Listing(opendir(Path.constData()));
  if (!Listing) return false;
  // Every kind of entry counts, hidden ones included; only the two dot entries are not contents.
  while (const dirent* Entry = readdir(Listing.get()))
    if (!IsDotEntry(Entry->d_name)) return false;
  return true;
}

bool FolderExists(const QString& Path) {
  if (Path.isEmpty()) return false;
  struct stat Info {};
  return stat(Path.toLocal8Bit().constData(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

}  // namespace orvelle::window

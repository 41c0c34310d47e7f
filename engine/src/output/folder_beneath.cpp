#include "output/folder_beneath.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <utility>

#include "output/output_paths.h"
#include "output/output_system_calls.h"

namespace orvelle::engine {

namespace {

constexpr int kMaxLinksFollowed = 40;  // the kernel's own limit for one path
constexpr int kMaxDepth = 4096;        // more folders than any path can name

UniqueFd Duplicate(int fd) { return UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

bool IsDirectory(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// Looks at name in dir_fd without following it; makes a folder there when nothing is there and
// may_create allows it.
Status LookOrMake(int dir_fd, const std::string& name, bool may_create, struct stat* info) {
  if (fstatat(dir_fd, name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0) return kOk;
  if (errno != ENOENT || !may_create) return ERAR_ECREATE;
  if (mkdirat(dir_fd, name.c_str(), 0777) != 0 && errno != EEXIST) return ERAR_ECREATE;
  if (fstatat(dir_fd, name.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0) return ERAR_ECREATE;
  return kOk;
}

// The kernel's way: each prefix of the path is resolved from root_fd with RESOLVE_BENEATH, which
// refuses any ".." or link (absolute ones included) that would leave root_fd. *unsupported is set
// when the kernel has no openat2.
Result<UniqueFd> OpenWithOpenat2(int root_fd, const std::vector<std::string>& components, const LinkVeto& veto,
                                 bool* unsupported) {
  UniqueFd current = Duplicate(root_fd);
  if (!current.Valid()) return Status(ERAR_ECREATE);
  std::string prefix;
  for (const std::string& component : components) {
    struct stat info;
    ORVELLE_RETURN_IF_ERROR(LookOrMake(current.Get(), component, true, &info));
    if (S_ISLNK(info.st_mode) && veto(info)) return Status(ERAR_ECREATE);
    prefix += prefix.empty() ? component : "/" + component;
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const int fd = CurrentOutputSystemCalls().openat2(root_fd, prefix.c_str(), &how, sizeof how);
    if (fd < 0) {
      *unsupported = errno == ENOSYS;
      return Status(ERAR_ECREATE);
    }
    current.Reset(fd);
  }
  return current;
}

// The same without openat2: one component at a time, never letting the kernel follow a link. A link's
// text is read and walked in its place, and the folders walked so far are kept, so that ".." steps
// back to the real folder above and cannot step above root_fd.
Result<UniqueFd> OpenByWalk(int root_fd, const std::vector<std::string>& components, const LinkVeto& veto) {
  struct Step {
    std::string name;
    bool from_link;  // named by a link's text: followed, never created
  };
  std::vector<UniqueFd> folders;  // folders[0] is root_fd, each next one inside the one before
  folders.push_back(Duplicate(root_fd));
  if (!folders.back().Valid()) return Status(ERAR_ECREATE);
  std::deque<Step> pending;
  for (const std::string& component : components) pending.push_back(Step{component, false});
  int links_followed = 0;
  while (!pending.empty()) {
    Step step = std::move(pending.front());
    pending.pop_front();
    if (step.name == "..") {
      if (folders.size() == 1) return Status(ERAR_ECREATE);
      folders.pop_back();
      continue;
    }
    const int here = folders.back().Get();
    struct stat info;
    ORVELLE_RETURN_IF_ERROR(LookOrMake(here, step.name, !step.from_link, &info));
    if (S_ISLNK(info.st_mode)) {
      if (veto(info) || ++links_followed > kMaxLinksFollowed) return Status(ERAR_ECREATE);
      std::string text(PATH_MAX, '\0');
      const ssize_t size = readlinkat(here, step.name.c_str(), text.data(), text.size());
      if (size <= 0 || static_cast<size_t>(size) >= text.size()) return Status(ERAR_ECREATE);
      text.resize(static_cast<size_t>(size));
      if (text.front() == '/') return Status(ERAR_ECREATE);  // an absolute link always leaves root_fd
      std::vector<std::string> link_steps = output_paths::SplitComponents(text);
      for (auto it = link_steps.rbegin(); it != link_steps.rend(); ++it) pending.push_front(Step{*it, true});
      continue;
    }
    UniqueFd next(openat(here, step.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Something swapped in since the look above is caught here: O_NOFOLLOW opens a link itself.
    if (!next.Valid() || !IsDirectory(next.Get())) return Status(ERAR_ECREATE);
    folders.push_back(std::move(next));
  }
  return std::move(folders.back());
}

}  // namespace

Result<UniqueFd> OpenFolderBeneath(int root_fd, const std::vector<std::string>& components, const LinkVeto& veto) {
  bool unsupported = false;
  Result<UniqueFd> opened = OpenWithOpenat2(root_fd, components, veto, &unsupported);
  if (opened.ok() || !unsupported) return opened;
  return OpenByWalk(root_fd, components, veto);
}

Result<int> DepthBelow(int root_fd, int folder_fd) {
  struct stat root_info;
  if (fstat(root_fd, &root_info) != 0) return Status(ERAR_ECREATE);
  UniqueFd current = Duplicate(folder_fd);
  if (!current.Valid()) return Status(ERAR_ECREATE);
  for (int depth = 0; depth <= kMaxDepth; ++depth) {
    struct stat info;
    if (fstat(current.Get(), &info) != 0) return Status(ERAR_ECREATE);
    if (IdentityOf(info) == IdentityOf(root_info)) return depth;
    UniqueFd parent(openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat parent_info;
    if (!parent.Valid() || fstat(parent.Get(), &parent_info) != 0) return Status(ERAR_ECREATE);
    if (IdentityOf(parent_info) == IdentityOf(info)) return Status(ERAR_ECREATE);  // "/" reached
    current = std::move(parent);
  }
  return Status(ERAR_ECREATE);
}

}  // namespace orvelle::engine

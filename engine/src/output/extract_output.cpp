#include "output/extract_output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"
#include "output/folder_beneath.h"
#include "output/output_paths.h"
#include "output/output_system_calls.h"

namespace orvelle::engine {

namespace {


constexpr size_t kWriteBufferSize = 1 << 20;  // data reaches the disk in writes of this size

// The process umask, read without changing it where /proc allows (umask(2) alone cannot read it
// without a moment in which another thread would create files with the wrong mask).
mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
  }
  mode_t mask = umask(022);
  umask(mask);
  return mask & 0777;
}

// A name for a temporary beside the target that no archive entry is likely to hold; created with O_EXCL
// anyway. A random part drawn once per process and a counter: one system call per file fewer than
// drawing fresh random bytes for each, and still not a name another program can guess ahead.
std::string TemporaryName() {
  static const uint64_t kRandomPart = [] {
    uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
      value = static_cast<uint64_t>(getpid()) * 2654435761u ^ static_cast<uint64_t>(time(nullptr)) << 20;
    }
    return value;
  }();
  static std::atomic<uint64_t> counter{0};
  char name[64];
  std::snprintf(name, sizeof name, ".orvelle-%016llx-%llx.tmp", static_cast<unsigned long long>(kRandomPart),
                static_cast<unsigned long long>(counter.fetch_add(1, std::memory_order_relaxed)));
  return name;
}

mode_t RestoredMode(const EntryAttributes& attributes, mode_t process_umask) {
  mode_t mode;
  if (attributes.unix_host) {
    mode = static_cast<mode_t>(attributes.attributes) & 0777;  // setuid, setgid and sticky never restored
  } else {
    mode = 0666;
    if (attributes.attributes & 0x01) mode &= ~static_cast<mode_t>(0222);  // read-only attribute
  }
  return mode & ~process_umask;
}

// Moves a finished temporary entry over name in folder_fd without following a link there.
// may_be_same_file: the temporary is a hard link that may already be another name of that file.
Status ReplaceTarget(int folder_fd, const std::string& temporary_name, const std::string& name,
                     bool may_be_same_file) {
  // rename(2) replaces a file or a link at the target itself and never follows it.
  if (renameat(folder_fd, temporary_name.c_str(), folder_fd, name.c_str()) != 0) {
    unlinkat(folder_fd, temporary_name.c_str(), 0);
    return ERAR_ECREATE;
  }
  // Renaming onto another name of the same file succeeds without doing anything (hard links).
  struct stat info;
  if (may_be_same_file && fstatat(folder_fd, temporary_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    unlinkat(folder_fd, temporary_name.c_str(), 0);
  }
  return kOk;
}

// The last component of a target and the folder above it.
std::string LastComponent(const std::string& relative) {
  const size_t slash = relative.find_last_of('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

std::vector<std::string> ParentComponents(const std::string& relative) {
  std::vector<std::string> components = output_paths::SplitComponents(relative);
  if (!components.empty()) components.pop_back();
  return components;
}

// The modification time as utimensat/futimens take it, the access time left alone.
void ModificationTimes(int64_t mtime_unix_ns, struct timespec times[2]) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  int64_t seconds = mtime_unix_ns / 1000000000;
  int64_t nanoseconds = mtime_unix_ns % 1000000000;
  if (nanoseconds < 0) {
    nanoseconds += 1000000000;
    --seconds;
  }
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
}

}  // namespace


// What one run has made, shared with the files it is writing so that a PendingFile outliving its
// ExtractOutput cannot touch freed memory.
struct RunRecord {
  mode_t process_umask = 022;
  std::set<FileIdentity> created_links;
  struct ExtractedFile {
    std::shared_ptr<UniqueFd> folder;  // the folder the file was written in, held open
    std::string name;
    FileIdentity identity;
  };
  std::map<std::string, ExtractedFile> extracted;  // by normalised stored name

  void RememberFile(const std::string& stored_name, const std::shared_ptr<UniqueFd>& folder, const std::string& name) {
    struct stat info;
    if (fstatat(folder->Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      extracted[output_paths::NormalizeStoredName(stored_name)] = ExtractedFile{folder, name, IdentityOf(info)};
    }
  }
};

struct ExtractOutput::State {
  std::shared_ptr<RunRecord> record = std::make_shared<RunRecord>();

  // The output folder last opened, by the path the client gave.
  std::string root_path;
  std::shared_ptr<UniqueFd> root;

  // The folder OpenParent last reached: the next entry in the same folder does not walk to it again
  // (a walk per file made extracting many files slow). Forgotten whenever this run makes a link or
  // removes one, the only changes of its own that could alter what a walk finds.
  std::string verified_key;
  std::shared_ptr<UniqueFd> verified_parent;

  void ForgetWalks() {
    verified_key.clear();
    verified_parent.reset();
  }

  // Opens target.root, making it when it is missing; followed as the client names it.
  Result<std::shared_ptr<UniqueFd>> OpenRoot(const std::string& root_path);
  // Opens (making the missing ones) the folder above target's last component, below its root.
  Result<std::shared_ptr<UniqueFd>> OpenParent(const OutputTarget& target);
};

Result<std::shared_ptr<UniqueFd>> ExtractOutput::State::OpenRoot(const std::string& path) {
  if (root && path == root_path) return root;
  const std::string name = path.empty() ? "." : path;
  UniqueFd fd(open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid() && errno == ENOENT) {
    // The client's folder does not exist yet: it is made as the client spells it.
    std::string prefix = name.front() == '/' ? "" : ".";
    for (const std::string& component : output_paths::SplitComponents(name)) {
      prefix += "/" + component;
      if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return Status(ERAR_ECREATE);
    }
    fd.Reset(open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!fd.Valid()) return Status(ERAR_ECREATE);
  root_path = path;
  root = std::make_shared<UniqueFd>(std::move(fd));
  ForgetWalks();
  return root;
}

Result<std::shared_ptr<UniqueFd>> ExtractOutput::State::OpenParent(const OutputTarget& target) {
  if (target.relative.empty() || target.relative.find('\0') != std::string::npos) return Status(ERAR_ECREATE);
  Result<std::shared_ptr<UniqueFd>> opened_root = OpenRoot(target.root);
  if (!opened_root.ok()) return opened_root.status();
  const std::vector<std::string> folders = ParentComponents(target.relative);
  std::string key = target.root;
  for (const std::string& folder : folders) key += "\n" + folder;
  if (verified_parent && key == verified_key) return verified_parent;
  ForgetWalks();
  const std::set<FileIdentity>& created_links = record->created_links;
  // A link this run made is never a way in: it could lead anywhere within the folder its target names.
  const LinkVeto made_by_this_run = [&created_links](const struct stat& info) {
    return created_links.count(IdentityOf(info)) != 0;
  };
  Result<UniqueFd> parent = OpenFolderBeneath((*opened_root)->Get(), folders, made_by_this_run);
  if (!parent.ok()) return parent.status();
  verified_parent = std::make_shared<UniqueFd>(std::move(*parent));
  verified_key = std::move(key);
  return verified_parent;
}

namespace {

class TemporaryFile final : public PendingFile {
 public:
  TemporaryFile(std::shared_ptr<RunRecord> record, UniqueFd fd, std::shared_ptr<UniqueFd> folder,
                std::string temporary_name, std::string name, std::string stored_name)
      : record_(std::move(record)),
        fd_(std::move(fd)),
        folder_(std::move(folder)),
        temporary_name_(std::move(temporary_name)),
        name_(std::move(name)),
        stored_name_(std::move(stored_name)) {
    buffer_.reserve(kWriteBufferSize);
  }

  ~TemporaryFile() override { Discard(); }

  Status Write(const void* data, size_t size) override {
    if (!fd_.Valid()) return ERAR_EWRITE;
    const char* bytes = static_cast<const char*>(data);
    if (buffer_.size() + size > kWriteBufferSize) {
      if (!Flush()) return ERAR_EWRITE;
    }
    if (size >= kWriteBufferSize) {
      if (!WriteAll(bytes, size)) return Fail();
      return kOk;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return kOk;
  }

  Status Commit(const EntryAttributes& attributes) override {
    if (!fd_.Valid()) return ERAR_EWRITE;
    if (!Flush()) return ERAR_EWRITE;
    if (attributes.has_mtime) {
      struct timespec times[2];
      ModificationTimes(attributes.mtime_unix_ns, times);
      futimens(fd_.Get(), times);  // a time the file system cannot hold is not worth losing the file for
    }
    fchmod(fd_.Get(), RestoredMode(attributes, record_->process_umask));
    const int close_result = close(fd_.Get());
    fd_ = UniqueFd();  // closed above, whatever close said
    if (close_result != 0) {
      unlinkat(folder_->Get(), temporary_name_.c_str(), 0);
      return ERAR_EWRITE;
    }
    ORVELLE_RETURN_IF_ERROR(ReplaceTarget(folder_->Get(), temporary_name_, name_, false));
    record_->RememberFile(stored_name_, folder_, name_);
    return kOk;
  }

 private:
  bool WriteAll(const char* bytes, size_t size) {
    while (size > 0) {
      ssize_t written = CurrentOutputSystemCalls().write(fd_.Get(), bytes, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (written == 0) {
        errno = ENOSPC;
        return false;
      }
      bytes += written;
      size -= static_cast<size_t>(written);
    }
    return true;
  }

  bool Flush() {
    if (buffer_.empty()) return true;
    bool written = WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    if (!written) Discard();
    return written;
  }

  // A write failed (a full disk above all): the partial file goes at once.
  Status Fail() {
    Discard();
    return ERAR_EWRITE;
  }

  void Discard() {
    if (!fd_.Valid()) return;
    fd_.Reset();
    unlinkat(folder_->Get(), temporary_name_.c_str(), 0);
  }

  std::shared_ptr<RunRecord> record_;
  UniqueFd fd_;
  std::shared_ptr<UniqueFd> folder_;
  std::string temporary_name_;
  std::string name_;
  std::string stored_name_;
  std::vector<char> buffer_;
};

// Opens a new temporary file in folder_fd.
Result<UniqueFd> CreateTemporary(int folder_fd, std::string* temporary_name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *temporary_name = TemporaryName();
    UniqueFd fd(openat(folder_fd, temporary_name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Valid()) return fd;
    if (errno != EEXIST) break;
  }
  return Status(ERAR_ECREATE);
}

// Refuses a folder where a file or link should go (an error, never something to delete) and a name the
// file system cannot hold, which would otherwise only fail at the rename after all the work.
Status CheckReplaceable(int folder_fd, const std::string& name) {
  struct stat info;
  if (fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return S_ISDIR(info.st_mode) ? Status(ERAR_ECREATE) : kOk;
  }
  return errno == ENOENT ? kOk : Status(ERAR_ECREATE);
}

}  // namespace

ExtractOutput::ExtractOutput() : state_(std::make_unique<State>()) {
  state_->record->process_umask = ProcessUmask();
}

ExtractOutput::~ExtractOutput() = default;

bool ExtractOutput::BelowFolder(const std::string& dest_root, const std::string& stored_name, OutputTarget* target) {
  if (stored_name.find('\0') != std::string::npos) return false;
  std::string relative;
  for (const std::string& component : output_paths::SplitComponents(stored_name)) {
    if (component == "..") continue;
    if (!relative.empty()) relative += '/';
    relative += component;
  }
  if (relative.empty()) return false;
  target->root = dest_root.empty() ? "." : dest_root;
  target->relative = std::move(relative);
  return true;
}

bool ExtractOutput::ExactPath(const std::string& folder, const std::string& path, OutputTarget* target) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  const std::vector<std::string> steps = output_paths::SplitComponents(path);
  const std::vector<std::string> folder_steps = output_paths::SplitComponents(folder);
  const bool below_folder = !folder.empty() && (folder.front() == '/') == (path.front() == '/') &&
                            steps.size() > folder_steps.size() &&
                            std::equal(folder_steps.begin(), folder_steps.end(), steps.begin());
  if (!below_folder) {
    // Only the last component is the engine's to make; the folders above are the client's own.
    if (path.back() == '/' || steps.empty() || steps.back() == "..") return false;
    const size_t slash = path.find_last_of('/');
    target->root = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    target->relative = steps.back();
    return true;
  }
  std::string relative;
  for (size_t i = folder_steps.size(); i < steps.size(); ++i) {
    // A ".." below the folder would be resolved after whatever link the path passes before it.
    if (steps[i] == "..") return false;
    if (!relative.empty()) relative += '/';
    relative += steps[i];
  }
  target->root = folder;
  target->relative = std::move(relative);
  return true;
}

Result<std::unique_ptr<PendingFile>> ExtractOutput::BeginFile(const OutputTarget& target,
                                                              const std::string& stored_name) {
  Result<std::shared_ptr<UniqueFd>> folder = state_->OpenParent(target);
  if (!folder.ok()) return folder.status();
  const std::string name = LastComponent(target.relative);
  ORVELLE_RETURN_IF_ERROR(CheckReplaceable((*folder)->Get(), name));
  std::string temporary_name;
  Result<UniqueFd> fd = CreateTemporary((*folder)->Get(), &temporary_name);
  if (!fd.ok()) return fd.status();
  return std::unique_ptr<PendingFile>(
      std::make_unique<TemporaryFile>(state_->record, std::move(*fd), *folder, temporary_name, name, stored_name));
}

Status ExtractOutput::MakeDirectory(const OutputTarget& target, const EntryAttributes& attributes) {
  Result<std::shared_ptr<UniqueFd>> opened = state_->OpenParent(target);
  if (!opened.ok()) return opened.status();
  const std::shared_ptr<UniqueFd> folder = *opened;  // kept: forgetting walks below drops the cached one
  const int folder_fd = folder->Get();
  const std::string name = LastComponent(target.relative);
  struct stat info;
  if (fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) {
      // Entries below this folder must not land wherever an old link points.
      state_->ForgetWalks();
      if (unlinkat(folder_fd, name.c_str(), 0) != 0) return ERAR_ECREATE;
    } else if (!S_ISDIR(info.st_mode)) {
      return ERAR_ECREATE;
    }
  }
  if (mkdirat(folder_fd, name.c_str(), 0777) != 0 && errno != EEXIST) return ERAR_ECREATE;
  UniqueFd made(openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (made.Valid()) {
    // The owner keeps full access so that the folder's own entries can still be written into it.
    fchmod(made.Get(), RestoredMode(attributes, state_->record->process_umask) | S_IRWXU);
    if (attributes.has_mtime) {
      struct timespec times[2];
      ModificationTimes(attributes.mtime_unix_ns, times);
      futimens(made.Get(), times);
    }
  } else if (fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) {
    return ERAR_ECREATE;  // an existing folder without read access is still a folder; anything else is not
  }
  return kOk;
}

Status ExtractOutput::MakeSymlink(const OutputTarget& target, const std::string& link_target) {
  // Absolute targets and ".." after a name are refused before anything is made for them.
  if (!output_paths::LinkTargetStaysInside(std::numeric_limits<int>::max(), link_target)) return ERAR_BAD_DATA;
  Result<std::shared_ptr<UniqueFd>> opened = state_->OpenParent(target);
  if (!opened.ok()) return opened.status();
  const std::shared_ptr<UniqueFd> folder = *opened;
  const int folder_fd = folder->Get();
  // The link's ".." steps are measured from where its folder really lies below the output folder, not
  // from its name: a folder on the way may itself be a link ("s -> ." makes "s/l" sit in the root).
  Result<int> depth = DepthBelow(state_->root->Get(), folder_fd);
  if (!depth.ok()) return depth.status();
  if (!output_paths::LinkTargetStaysInside(*depth, link_target)) return ERAR_BAD_DATA;
  const std::string name = LastComponent(target.relative);
  ORVELLE_RETURN_IF_ERROR(CheckReplaceable(folder_fd, name));
  std::string normalized = link_target;
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  std::string temporary_name;
  bool made = false;
  for (int attempt = 0; attempt < 16 && !made; ++attempt) {
    temporary_name = TemporaryName();
    if (symlinkat(normalized.c_str(), folder_fd, temporary_name.c_str()) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      return ERAR_ECREATE;
    }
  }
  if (!made) return ERAR_ECREATE;
  struct stat info;
  if (fstatat(folder_fd, temporary_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    unlinkat(folder_fd, temporary_name.c_str(), 0);
    return ERAR_ECREATE;
  }
  const FileIdentity identity = IdentityOf(info);
  ORVELLE_RETURN_IF_ERROR(ReplaceTarget(folder_fd, temporary_name, name, false));
  state_->record->created_links.insert(identity);
  state_->ForgetWalks();
  return kOk;
}

Status ExtractOutput::MakeHardLink(const OutputTarget& target, const std::string& stored_name,
                                   const std::string& link_target, bool copy) {
  RunRecord& record = *state_->record;
  auto source = record.extracted.find(output_paths::NormalizeStoredName(link_target));
  if (source == record.extracted.end()) return ERAR_EREFERENCE;
  const RunRecord::ExtractedFile source_file = source->second;
  struct stat source_info;
  // The file must still be the one this run wrote, not something put in its place since.
  if (fstatat(source_file.folder->Get(), source_file.name.c_str(), &source_info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(source_info.st_mode) || IdentityOf(source_info) != source_file.identity) {
    return ERAR_EREFERENCE;
  }
  Result<std::shared_ptr<UniqueFd>> opened = state_->OpenParent(target);
  if (!opened.ok()) return opened.status();
  const std::shared_ptr<UniqueFd> folder = *opened;
  const std::string name = LastComponent(target.relative);
  ORVELLE_RETURN_IF_ERROR(CheckReplaceable(folder->Get(), name));

  if (!copy) {
    std::string temporary_name;
    for (int attempt = 0; attempt < 16; ++attempt) {
      temporary_name = TemporaryName();
      if (linkat(source_file.folder->Get(), source_file.name.c_str(), folder->Get(), temporary_name.c_str(), 0) == 0) {
        Status replaced = ReplaceTarget(folder->Get(), temporary_name, name, true);
        if (replaced.ok()) record.RememberFile(stored_name, folder, name);
        return replaced;
      }
      if (errno != EEXIST) break;
    }
    // File systems without hard links still get the file's content.
  }

  UniqueFd source_fd(openat(source_file.folder->Get(), source_file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!source_fd.Valid()) return ERAR_EREFERENCE;
  Result<std::unique_ptr<PendingFile>> file = BeginFile(target, stored_name);
  if (!file.ok()) return file.status();
  std::vector<char> buffer(kWriteBufferSize);
  for (;;) {
    ssize_t got = read(source_fd.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ERAR_EREFERENCE;
    if (got == 0) break;
    ORVELLE_RETURN_IF_ERROR((*file)->Write(buffer.data(), static_cast<size_t>(got)));
  }
  EntryAttributes attributes;
  attributes.unix_host = true;
  attributes.attributes = static_cast<uint32_t>(source_info.st_mode);
  attributes.has_mtime = true;
  attributes.mtime_unix_ns =
      static_cast<int64_t>(source_info.st_mtim.tv_sec) * 1000000000 + source_info.st_mtim.tv_nsec;
  return (*file)->Commit(attributes);
}

}  // namespace orvelle::engine

#include "output/extract_output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "output/output_paths.h"
#include "output/output_system_calls.h"

namespace orvelle::engine {

namespace {

constexpr int kSuccess = 0;
constexpr int kBadData = 12;
constexpr int kCreateError = 16;
constexpr int kWriteError = 19;
constexpr int kReferenceError = 23;

constexpr size_t kWriteBufferSize = 1 << 20;  // data reaches the disk in writes of this size

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& info) { return FileIdentity{info.st_dev, info.st_ino}; }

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

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name in the target's folder that no archive entry is likely to hold; created with O_EXCL anyway.
// A random part drawn once per process and a counter: one system call per file fewer than drawing
// fresh random bytes for each, and still not a name another program can guess ahead.
std::string TemporarySibling(const std::string& target_path) {
  static const uint64_t random_part = [] {
    uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
      value = static_cast<uint64_t>(getpid()) * 2654435761u ^ static_cast<uint64_t>(time(nullptr)) << 20;
    }
    return value;
  }();
  static std::atomic<uint64_t> counter{0};
  char name[64];
  std::snprintf(name, sizeof name, ".orvelle-%016llx-%llx.tmp", static_cast<unsigned long long>(random_part),
                static_cast<unsigned long long>(counter.fetch_add(1, std::memory_order_relaxed)));
  std::string parent = ParentOf(target_path);
  return parent == "/" ? std::string("/") + name : parent + "/" + name;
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

// Moves a finished temporary entry over target_path without following a link there. may_be_same_file:
// the temporary is a hard link that may already be another name of the file at target_path.
int ReplaceTarget(const std::string& temporary_path, const std::string& target_path, bool may_be_same_file) {
  // rename(2) replaces a file or a link at the target itself and never follows it.
  if (rename(temporary_path.c_str(), target_path.c_str()) != 0) {
    unlink(temporary_path.c_str());
    return kCreateError;
  }
  // Renaming onto another name of the same file succeeds without doing anything (hard links).
  struct stat info;
  if (may_be_same_file && lstat(temporary_path.c_str(), &info) == 0) unlink(temporary_path.c_str());
  return kSuccess;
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
    std::string path;
    FileIdentity identity;
  };
  std::map<std::string, ExtractedFile> extracted;  // by normalised stored name

  void RememberFile(const std::string& stored_name, const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      extracted[output_paths::NormalizeStoredName(stored_name)] = ExtractedFile{path, IdentityOf(info)};
    }
  }
};

struct ExtractOutput::State {
  std::shared_ptr<RunRecord> record = std::make_shared<RunRecord>();

  // Creates the missing folders above target_path. Refuses to pass through a link this run created
  // or through anything that is not a folder. 0 or kCreateError.
  int PrepareParents(const std::string& target_path);

  // The folder PrepareParents last walked and found sound: the next file in the same folder does not
  // walk it again (one lstat per path component per file made extracting many files slow). Forgotten
  // whenever this run makes a link or removes one, the only changes of its own that could alter what
  // a walk finds.
  std::string verified_parent;
};

namespace {

class TemporaryFile final : public PendingFile {
 public:
  TemporaryFile(std::shared_ptr<RunRecord> record, int fd, std::string temporary_path, std::string target_path,
                std::string stored_name)
      : record_(std::move(record)),
        fd_(fd),
        temporary_path_(std::move(temporary_path)),
        target_path_(std::move(target_path)),
        stored_name_(std::move(stored_name)) {
    buffer_.reserve(kWriteBufferSize);
  }

  ~TemporaryFile() override { Discard(); }

  int Write(const void* data, size_t size) override {
    if (fd_ < 0) return kWriteError;
    const char* bytes = static_cast<const char*>(data);
    if (buffer_.size() + size > kWriteBufferSize) {
      if (!Flush()) return kWriteError;
    }
    if (size >= kWriteBufferSize) {
      if (!WriteAll(bytes, size)) return Fail();
      return kSuccess;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return kSuccess;
  }

  int Commit(const EntryAttributes& attributes) override {
    if (fd_ < 0) return kWriteError;
    if (!Flush()) return kWriteError;
    if (attributes.has_mtime) {
      struct timespec times[2];
      ModificationTimes(attributes.mtime_unix_ns, times);
      futimens(fd_, times);  // a time the file system cannot hold is not worth losing the file for
    }
    fchmod(fd_, RestoredMode(attributes, record_->process_umask));
    int close_result = close(fd_);
    fd_ = -1;
    if (close_result != 0) {
      unlink(temporary_path_.c_str());
      return kWriteError;
    }
    int result = ReplaceTarget(temporary_path_, target_path_, false);
    if (result != kSuccess) return result;
    record_->RememberFile(stored_name_, target_path_);
    return kSuccess;
  }

 private:
  bool WriteAll(const char* bytes, size_t size) {
    while (size > 0) {
      ssize_t written = CurrentOutputSystemCalls().write(fd_, bytes, size);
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
    if (!written) Fail();
    return written;
  }

  // A write failed (a full disk above all): the partial file goes at once.
  int Fail() {
    Discard();
    return kWriteError;
  }

  void Discard() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    unlink(temporary_path_.c_str());
  }

  std::shared_ptr<RunRecord> record_;
  int fd_;
  std::string temporary_path_;
  std::string target_path_;
  std::string stored_name_;
  std::vector<char> buffer_;
};

// Opens a new temporary file beside target_path; -1 on failure.
int CreateTemporary(const std::string& target_path, std::string* temporary_path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *temporary_path = TemporarySibling(target_path);
    int fd = open(temporary_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

int ExtractOutput::State::PrepareParents(const std::string& target_path) {
  std::string parent = ParentOf(target_path);
  if (parent == "/" || parent == ".") return kSuccess;
  if (parent == verified_parent) return kSuccess;
  verified_parent.clear();
  std::string prefix = target_path.front() == '/' ? "" : ".";
  for (const std::string& component : output_paths::SplitComponents(parent)) {
    prefix += "/" + component;
    struct stat info;
    if (lstat(prefix.c_str(), &info) != 0) {
      if (errno != ENOENT) return kCreateError;
      if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return kCreateError;
      if (lstat(prefix.c_str(), &info) != 0) return kCreateError;
    }
    if (S_ISLNK(info.st_mode)) {
      // A link this run made is never a way in: it could lead anywhere its target names.
      if (record->created_links.count(IdentityOf(info)) != 0) return kCreateError;
      if (stat(prefix.c_str(), &info) != 0) return kCreateError;
    }
    if (!S_ISDIR(info.st_mode)) return kCreateError;
  }
  verified_parent = std::move(parent);
  return kSuccess;
}

ExtractOutput::ExtractOutput() : state_(std::make_unique<State>()) {
  state_->record->process_umask = ProcessUmask();
}

ExtractOutput::~ExtractOutput() = default;

bool ExtractOutput::SafeJoin(const std::string& dest_root, const std::string& stored_name, std::string* path) {
  if (stored_name.find('\0') != std::string::npos) return false;
  std::string relative;
  for (const std::string& component : output_paths::SplitComponents(stored_name)) {
    if (component == "..") continue;
    if (!relative.empty()) relative += '/';
    relative += component;
  }
  if (relative.empty()) return false;
  if (dest_root.empty()) {
    *path = relative;
  } else if (dest_root.back() == '/') {
    *path = dest_root + relative;
  } else {
    *path = dest_root + "/" + relative;
  }
  return true;
}

int ExtractOutput::BeginFile(const std::string& target_path, const std::string& stored_name,
                             std::unique_ptr<PendingFile>* file) {
  file->reset();
  if (target_path.empty()) return kCreateError;
  int result = state_->PrepareParents(target_path);
  if (result != kSuccess) return result;
  struct stat info;
  if (lstat(target_path.c_str(), &info) == 0) {
    // A folder where the file should go is an error, never something to delete.
    if (S_ISDIR(info.st_mode)) return kCreateError;
  } else if (errno != ENOENT) {
    return kCreateError;  // a name too long, for one, would only fail at the rename after all the work
  }
  std::string temporary_path;
  int fd = CreateTemporary(target_path, &temporary_path);
  if (fd < 0) return kCreateError;
  *file = std::make_unique<TemporaryFile>(state_->record, fd, temporary_path, target_path, stored_name);
  return kSuccess;
}

int ExtractOutput::MakeDirectory(const std::string& target_path, const EntryAttributes& attributes) {
  if (target_path.empty()) return kCreateError;
  int result = state_->PrepareParents(target_path);
  if (result != kSuccess) return result;
  struct stat info;
  if (lstat(target_path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      // Entries below this folder must not land wherever an old link points.
      state_->verified_parent.clear();
      if (unlink(target_path.c_str()) != 0) return kCreateError;
    } else if (!S_ISDIR(info.st_mode)) {
      return kCreateError;
    }
  }
  if (mkdir(target_path.c_str(), 0777) != 0 && errno != EEXIST) return kCreateError;
  if (lstat(target_path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kCreateError;
  // The owner keeps full access so that the folder's own entries can still be written into it.
  chmod(target_path.c_str(), RestoredMode(attributes, state_->record->process_umask) | S_IRWXU);
  if (attributes.has_mtime) {
    struct timespec times[2];
    ModificationTimes(attributes.mtime_unix_ns, times);
    utimensat(AT_FDCWD, target_path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  return kSuccess;
}

int ExtractOutput::MakeSymlink(const std::string& target_path, const std::string& stored_name,
                               const std::string& link_target) {
  if (target_path.empty()) return kCreateError;
  int depth = output_paths::EffectiveLinkDepth(target_path, stored_name);
  if (!output_paths::LinkTargetStaysInside(depth, link_target)) return kBadData;
  int result = state_->PrepareParents(target_path);
  if (result != kSuccess) return result;
  struct stat info;
  if (lstat(target_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return kCreateError;
  std::string normalized = link_target;
  for (char& c : normalized) {
    if (c == '\\') c = '/';
  }
  std::string temporary_path;
  bool made = false;
  for (int attempt = 0; attempt < 16 && !made; ++attempt) {
    temporary_path = TemporarySibling(target_path);
    if (symlink(normalized.c_str(), temporary_path.c_str()) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      return kCreateError;
    }
  }
  if (!made) return kCreateError;
  if (lstat(temporary_path.c_str(), &info) != 0) {
    unlink(temporary_path.c_str());
    return kCreateError;
  }
  FileIdentity identity = IdentityOf(info);
  result = ReplaceTarget(temporary_path, target_path, false);
  if (result != kSuccess) return result;
  state_->record->created_links.insert(identity);
  state_->verified_parent.clear();
  return kSuccess;
}

int ExtractOutput::MakeHardLink(const std::string& target_path, const std::string& stored_name,
                                const std::string& link_target, bool copy) {
  if (target_path.empty()) return kCreateError;
  RunRecord& record = *state_->record;
  auto source = record.extracted.find(output_paths::NormalizeStoredName(link_target));
  if (source == record.extracted.end()) return kReferenceError;
  const std::string source_path = source->second.path;
  struct stat source_info;
  // The file must still be the one this run wrote, not something put in its place since.
  if (lstat(source_path.c_str(), &source_info) != 0 || !S_ISREG(source_info.st_mode) ||
      IdentityOf(source_info) != source->second.identity) {
    return kReferenceError;
  }
  int result = state_->PrepareParents(target_path);
  if (result != kSuccess) return result;
  struct stat info;
  if (lstat(target_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return kCreateError;

  if (!copy) {
    std::string temporary_path;
    for (int attempt = 0; attempt < 16; ++attempt) {
      temporary_path = TemporarySibling(target_path);
      if (link(source_path.c_str(), temporary_path.c_str()) == 0) {
        result = ReplaceTarget(temporary_path, target_path, true);
        if (result == kSuccess) record.RememberFile(stored_name, target_path);
        return result;
      }
      if (errno != EEXIST) break;
    }
    // File systems without hard links still get the file's content.
  }

  int source_fd = open(source_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (source_fd < 0) return kReferenceError;
  std::unique_ptr<PendingFile> file;
  result = BeginFile(target_path, stored_name, &file);
  std::vector<char> buffer(kWriteBufferSize);
  while (result == kSuccess) {
    ssize_t got = read(source_fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = kReferenceError;
    if (got <= 0) break;
    result = file->Write(buffer.data(), static_cast<size_t>(got));
  }
  close(source_fd);
  if (result != kSuccess) return result;
  EntryAttributes attributes;
  attributes.unix_host = true;
  attributes.attributes = static_cast<uint32_t>(source_info.st_mode);
  attributes.has_mtime = true;
  attributes.mtime_unix_ns =
      static_cast<int64_t>(source_info.st_mtim.tv_sec) * 1000000000 + source_info.st_mtim.tv_nsec;
  return file->Commit(attributes);
}

}  // namespace orvelle::engine

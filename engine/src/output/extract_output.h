// Safe writing of extracted entries: the engine's own duties when it puts files on disk.
//
// - Nothing appears at a target until it is complete: data goes to a temporary file in the target's
//   folder and is renamed over the target only on Commit (after the checksum matched). A failed,
//   aborted or wrong-password extraction leaves an existing file untouched and no partial file behind.
// - Every file, folder and link is made relative to a descriptor of the output folder, and the path
//   below it is resolved so that nothing - "..", a link made by an earlier extraction or by the user -
//   leads outside that folder. No write goes through a symbolic link created during the same
//   extraction, the last component of a target is never followed, and an existing link at a target is
//   replaced, not written into.
// - Symbolic links are made only for relative targets whose ".." steps stay within the depth at which
//   the link really lies below the output folder; hard links and file copies only to files this run
//   already extracted.
#ifndef ORVELLE_ENGINE_OUTPUT_EXTRACT_OUTPUT_H
#define ORVELLE_ENGINE_OUTPUT_EXTRACT_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"

namespace orvelle::engine {

// What is restored on a finished entry.
struct EntryAttributes {
  bool unix_host = false;        // attributes hold a Unix mode, otherwise Windows attribute bits
  uint32_t attributes = 0;
  bool has_mtime = false;
  int64_t mtime_unix_ns = 0;     // modification time, UTC
};

// Where one entry goes: a folder that nothing may leave, and a path below it.
struct OutputTarget {
  std::string root;      // the client's folder, opened as the client names it ("." for the current one)
  std::string relative;  // "/"-separated plain names below root: never empty, no "", "." or ".."
};

// A regular file being written. Destroying it without Commit removes the temporary file.
class PendingFile {
 public:
  virtual ~PendingFile() = default;
  // ERAR_EWRITE on a write error such as a full disk.
  virtual Status Write(const void* data, size_t size) = 0;
  // Moves the finished file over its target and restores time and permissions.
  virtual Status Commit(const EntryAttributes& attributes) = 0;
};

// Everything one archive handle writes; remembers the links it made and the files it extracted.
class ExtractOutput {
 public:
  ExtractOutput();
  ~ExtractOutput();
  ExtractOutput(const ExtractOutput&) = delete;
  ExtractOutput& operator=(const ExtractOutput&) = delete;

  // A stored name ("/"-separated; a "\" in it is part of a name) below dest_root: no root, no "..", no
  // empty or "." components. False when nothing safe remains.
  static bool BelowFolder(const std::string& dest_root, const std::string& stored_name, OutputTarget* target);
  // The client's own path for an entry. When it lies below folder by its text, that folder is the bound
  // nothing may leave (and a ".." step after it is refused); otherwise the path's own folder is. False
  // when the path names no file.
  static bool ExactPath(const std::string& folder, const std::string& path, OutputTarget* target);

  // Starts a regular file at target (parent folders are created). stored_name is the entry's name in the
  // archive, remembered for later hard links. ERAR_ECREATE when it cannot be created.
  Result<std::unique_ptr<PendingFile>> BeginFile(const OutputTarget& target, const std::string& stored_name);
  Status MakeDirectory(const OutputTarget& target, const EntryAttributes& attributes);
  // link_target as stored ("\" is normalised to "/"); ERAR_BAD_DATA when unsafe.
  Status MakeSymlink(const OutputTarget& target, const std::string& link_target);
  // Hard link (or, with copy = true, a file copy) to an entry this run extracted under link_target's
  // stored name. ERAR_EREFERENCE when there is no such file.
  Status MakeHardLink(const OutputTarget& target, const std::string& stored_name, const std::string& link_target,
                      bool copy);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvelle::engine

#endif

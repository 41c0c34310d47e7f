// One opened archive volume: an owned file descriptor with positioned reads.
#ifndef ORVELLE_ENGINE_VOLUME_FILE_H
#define ORVELLE_ENGINE_VOLUME_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "format/archive_entry.h"

namespace orvelle::engine {

// A volume's descriptor is open only while the volume is among the most recently read ones: a split
// file of thousands of volumes keeps every one of them referenced (each part of the file points at its
// volume), and holding a descriptor for each ran out of them at the usual limit of 1,024. A closed
// volume is opened again by its path when it is read, and refused unless it is still the same file.
class VolumeFile {
 public:
  // ERAR_EOPEN when the file cannot be opened for reading or is not a regular file.
  static Result<std::shared_ptr<VolumeFile>> Open(const std::string& path);
  ~VolumeFile();
  VolumeFile(const VolumeFile&) = delete;
  VolumeFile& operator=(const VolumeFile&) = delete;

  const std::string& path() const { return path_; }
  int64_t size() const { return size_; }
  // Identity of the file on disk, whatever name it was opened by.
  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }
  // The count read (short only at the end of the file), or ERAR_EREAD.
  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t n) const;

  // How many volume descriptors the process keeps open at once, over every open archive (more only
  // while that many reads run at the same moment).
  static constexpr size_t kOpenDescriptorLimit = 16;
  // Descriptors open now, for tests.
  static size_t OpenDescriptorCount();

 private:
  friend class VolumeDescriptors;
  VolumeFile(std::string path, int64_t size, uint64_t device, uint64_t inode)
      : path_(path), reopen_path_(std::move(path)), size_(size), device_(device), inode_(inode) {}

  std::string path_;
  std::string reopen_path_;  // absolute
  int64_t size_;
  uint64_t device_;
  uint64_t inode_;
  // Guarded by the descriptor cache's lock.
  mutable int fd_ = -1;
  mutable int readers_ = 0;  // reads in progress; the descriptor is not closed under them
  mutable uint64_t last_use_ = 0;
};

// How far into a file a self-extracting stub may push the signature.
constexpr int64_t kSignatureSearchLimit = 4 << 20;

// Where a RAR signature starts and which one it is.
struct SignaturePosition {
  int64_t offset = 0;
  ArchiveFormat format = ArchiveFormat::Rar4;
};

// Finds the first RAR signature at or after `from`, within the search limit (a file starting with one,
// or one behind an executable stub). ERAR_BAD_ARCHIVE when there is none, ERAR_EREAD when the file
// cannot be read.
Result<SignaturePosition> FindSignature(const VolumeFile& file, int64_t from);

constexpr size_t kRar4SignatureSize = 7;
constexpr size_t kRar5SignatureSize = 8;

// Every header byte is read through this one seam, so that a decrypting reader can take its place for
// archives with encrypted headers.
class HeaderByteReader {
 public:
  virtual ~HeaderByteReader() = default;
  // Fills exactly n bytes at offset: ERAR_BAD_DATA when the file ends first, ERAR_EREAD on a read error.
  virtual Status Read(int64_t offset, void* buffer, size_t n) = 0;
  virtual int64_t FileSize() const = 0;
};

// Header bytes straight from the volume, through a read-ahead window: a header costs one system call
// only when it lies outside the window. The window grows while the walk keeps landing just past it
// (headers packed close together, as with many small files) and shrinks again after a long jump over
// file data, so that big files do not drag in megabytes they skip.
class PlainHeaderReader : public HeaderByteReader {
 public:
  explicit PlainHeaderReader(const VolumeFile& file) : file_(file) {}
  Status Read(int64_t offset, void* buffer, size_t n) override;
  int64_t FileSize() const override { return file_.size(); }

  static constexpr size_t kSmallestWindow = 16 * 1024;
  static constexpr size_t kLargestWindow = 512 * 1024;

 private:
  const VolumeFile& file_;
  std::vector<uint8_t> window_;
  int64_t window_offset_ = 0;
  size_t window_size_ = 0;  // valid bytes in window_
  size_t next_window_ = kSmallestWindow;
};

}  // namespace orvelle::engine

#endif

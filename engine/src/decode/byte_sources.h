// Ready-made byte sources: a file (whole or a byte range of it) and a block of memory.
#ifndef ORVELLE_ENGINE_DECODE_BYTE_SOURCES_H
#define ORVELLE_ENGINE_DECODE_BYTE_SOURCES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"
#include "unique_fd.h"

namespace orvelle::engine {

// Reads a file through its own descriptor with pread, so several sources may share nothing but the
// path and never disturb each other's position.
class FileByteSource final : public ByteSource {
 public:
  // Opens the whole file; ERAR_EOPEN when it cannot be opened.
  static Result<std::unique_ptr<FileByteSource>> Open(const std::string& path);
  // Opens length bytes starting at offset; the range must lie within the file (else ERAR_BAD_DATA).
  static Result<std::unique_ptr<FileByteSource>> OpenRange(const std::string& path, int64_t offset, int64_t length);

  uint64_t Size() const override { return static_cast<uint64_t>(length_); }
  Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override;

  // True when the source is the whole file from its first byte, so a reader may open it directly.
  bool IsWholeFile() const { return whole_file_; }
  int Descriptor() const { return fd_.Get(); }
  const std::string& Path() const { return path_; }

 private:
  FileByteSource(UniqueFd fd, std::string path, int64_t offset, int64_t length, bool whole_file);

  UniqueFd fd_;
  std::string path_;
  int64_t offset_ = 0;   // where the range starts in the file
  int64_t length_ = 0;   // bytes in the range
  bool whole_file_ = false;
};

// Serves bytes held in memory; owns them.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  uint64_t Size() const override { return bytes_.size(); }
  Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t n) override;

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace orvelle::engine

#endif

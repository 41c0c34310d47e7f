// Owner of one dynamically loaded library (dlopen/dlclose).
#ifndef ORVELLE_LIBRARY_HANDLE_H
#define ORVELLE_LIBRARY_HANDLE_H

#include <string>

namespace orvelle::component {

class LibraryHandle {
 public:
  LibraryHandle() = default;
  ~LibraryHandle() { Close(); }
  LibraryHandle(LibraryHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  LibraryHandle& operator=(LibraryHandle&& other) noexcept;
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;

  // Loads the library by file name or path, releasing any held before. An empty name loads nothing:
  // the loader would hand back the program itself.
  bool Open(const std::string& file_name);
  // Releases the library; afterwards IsLoaded() is false.
  void Close();
  bool IsLoaded() const { return handle_ != nullptr; }
  // The address exported under Name, or null.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace orvelle::component

#endif

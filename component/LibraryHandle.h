// Owner of one dynamically loaded library (dlopen/dlclose).
#ifndef ORVELLE_LIBRARY_HANDLE_H
#define ORVELLE_LIBRARY_HANDLE_H

#include <string>

class TLibraryHandle {
 public:
  TLibraryHandle() = default;
  ~TLibraryHandle() { Close(); }
  TLibraryHandle(TLibraryHandle&& Other) noexcept : Handle(Other.Handle) { Other.Handle = nullptr; }
  TLibraryHandle& operator=(TLibraryHandle&& Other) noexcept;
  TLibraryHandle(const TLibraryHandle&) = delete;
  TLibraryHandle& operator=(const TLibraryHandle&) = delete;

  // Loads the library by file name or path, releasing any held before. An empty name loads nothing:
  // the loader would hand back the program itself.
  bool Open(const std::string& FileName);
  // Releases the library; afterwards IsLoaded() is false.
  void Close();
  bool IsLoaded() const { return Handle != nullptr; }
  // The address exported under Name, or null.
  void* Symbol(const char* Name) const;

 private:
  void* Handle = nullptr;
};

#endif

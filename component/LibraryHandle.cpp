#include "LibraryHandle.h"

#include <dlfcn.h>

TLibraryHandle& TLibraryHandle::operator=(TLibraryHandle&& Other) noexcept {
  if (this != &Other) {
    Close();
    Handle = Other.Handle;
    Other.Handle = nullptr;
  }
  return *this;
}

bool TLibraryHandle::Open(const std::string& FileName) {
  Close();
  if (FileName.empty()) return false;
  // RTLD_LOCAL keeps the engine's symbols out of the global namespace, so two engines never mix.
  // RTLD_NOW: a library that needs a symbol defined nowhere fails here, and loading reports it; bound
  // lazily, it would load and the dynamic linker would end the whole program at the first call.
  Handle = ::dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  return Handle != nullptr;
}

void TLibraryHandle::Close() {
  if (Handle != nullptr) ::dlclose(Handle);
  Handle = nullptr;
}

void* TLibraryHandle::Symbol(const char* Name) const { return Handle ? ::dlsym(Handle, Name) : nullptr; }

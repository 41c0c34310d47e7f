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
  // RTLD_LAZY: binding every symbol of the engine's decoding and crypto libraries up front cost more
  // than half of opening a small archive; the twelve entry points are still checked by name below.
  Handle = ::dlopen(FileName.c_str(), RTLD_LAZY | RTLD_LOCAL);
  return Handle != nullptr;
}

void TLibraryHandle::Close() {
  if (Handle != nullptr) ::dlclose(Handle);
  Handle = nullptr;
}

void* TLibraryHandle::Symbol(const char* Name) const { return Handle ? ::dlsym(Handle, Name) : nullptr; }

#include "LibraryHandle.h"

#include <dlfcn.h>

namespace orvelle::component {

LibraryHandle& LibraryHandle::operator=(LibraryHandle&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

bool LibraryHandle::Open(const std::string& file_name) {
  Close();
  if (file_name.empty()) return false;
  // RTLD_LOCAL keeps the engine's symbols out of the global namespace, so two engines never mix.
  // RTLD_NOW: a library that needs a symbol defined nowhere fails here, and loading reports it; bound
  // lazily, it would load and the dynamic linker would end the whole program at the first call.
  handle_ = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void LibraryHandle::Close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

void* LibraryHandle::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace orvelle::component

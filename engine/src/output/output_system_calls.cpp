/*
 * Keeps one process-wide table of write and openat2 that callers reach through
 * CurrentOutputSystemCalls; RestoreOutputSystemCalls puts the defaults back.
 */
#include "output/output_system_calls.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace orvelle::engine {

namespace {

int KernelOpenat2(int dir_fd, const char* path, const struct open_how* how, size_t size) {
#ifdef SYS_openat2
  return static_cast<int>(syscall(SYS_openat2, dir_fd, path, how, size));
#else
  (void)dir_fd, (void)path, (void)how, (void)size;
  // Without the syscall number the call fails with ENOSYS, the errno that sends OpenFolderBeneath
  // to its walk by hand.
  errno = ENOSYS;
  return -1;
#endif
}

OutputSystemCalls DefaultCalls() { return OutputSystemCalls{&::write, &KernelOpenat2}; }

OutputSystemCalls current_calls = DefaultCalls();

}  // namespace

OutputSystemCalls& CurrentOutputSystemCalls() { return current_calls; }

void RestoreOutputSystemCalls() { current_calls = DefaultCalls(); }

}  // namespace orvelle::engine

// The system calls of the output that tests may replace, as a seam to make writes fail on demand or
// to take the way a kernel without openat2 forces.
#ifndef ORVELLE_ENGINE_OUTPUT_OUTPUT_SYSTEM_CALLS_H
#define ORVELLE_ENGINE_OUTPUT_OUTPUT_SYSTEM_CALLS_H

#include <linux/openat2.h>
#include <sys/types.h>

#include <cstddef>

namespace orvelle::engine {

struct OutputSystemCalls {
  ssize_t (*write)(int fd, const void* data, size_t size);
  // openat2(2): a descriptor, or -1 with errno (ENOSYS where the kernel lacks it).
  int (*openat2)(int dir_fd, const char* path, const struct open_how* how, size_t size);
};

// The calls in use; tests swap members and put them back (RestoreOutputSystemCalls).
OutputSystemCalls& CurrentOutputSystemCalls();
void RestoreOutputSystemCalls();

}  // namespace orvelle::engine

#endif

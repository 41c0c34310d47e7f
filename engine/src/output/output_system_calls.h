// The system calls of the output that tests may replace, as a seam to make writes fail on demand.
#ifndef ORVELLE_ENGINE_OUTPUT_OUTPUT_SYSTEM_CALLS_H
#define ORVELLE_ENGINE_OUTPUT_OUTPUT_SYSTEM_CALLS_H

#include <sys/types.h>

#include <cstddef>

namespace orvelle::engine {

struct OutputSystemCalls {
  ssize_t (*write)(int fd, const void* data, size_t size);
};

// The calls in use; tests swap members and put them back (RestoreOutputSystemCalls).
OutputSystemCalls& CurrentOutputSystemCalls();
void RestoreOutputSystemCalls();

}  // namespace orvelle::engine

#endif

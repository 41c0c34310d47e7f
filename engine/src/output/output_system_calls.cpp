#include "output/output_system_calls.h"

#include <unistd.h>

namespace orvelle::engine {

namespace {

OutputSystemCalls DefaultCalls() { return OutputSystemCalls{&::write}; }

OutputSystemCalls current_calls = DefaultCalls();

}  // namespace

OutputSystemCalls& CurrentOutputSystemCalls() { return current_calls; }

void RestoreOutputSystemCalls() { current_calls = DefaultCalls(); }

}  // namespace orvelle::engine

// A temporary file that has no name from the start (or loses it at once): it vanishes with its
// descriptor, even when the process is killed.
#ifndef ORVELLE_ENGINE_DECODE_UNLINKED_TEMP_FILE_H
#define ORVELLE_ENGINE_DECODE_UNLINKED_TEMP_FILE_H

#include "unique_fd.h"

namespace orvelle::engine {

enum class TempFileMethod {
  Anonymous,      // O_TMPFILE, falling back to a named file when the file system lacks it
  NamedUnlinked,  // mkstemp then unlink, the fallback alone (tests reach it through this)
};

// Creates a read-write file in $TMPDIR, or in /tmp when that is unset or unusable. Returns an
// invalid descriptor with *result = 16 (create error) when neither works.
UniqueFd CreateUnlinkedTempFile(int* result, TempFileMethod method = TempFileMethod::Anonymous);

}  // namespace orvelle::engine

#endif

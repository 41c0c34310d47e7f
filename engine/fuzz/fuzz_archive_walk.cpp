// Feeds arbitrary bytes to the engine as an archive: open, every header, and a test of every file.
// Any crash, hang or unbounded allocation is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "session/archive_session.h"
#include "unrar_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/orvelle-fuzz-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    for (int mode : {RAR_OM_LIST, RAR_OM_EXTRACT}) {
      auto opened = orvelle::engine::ArchiveSession::Open(path, mode);
      if (!opened.ok()) break;
      orvelle::engine::ArchiveSession& session = **opened;
      session.ArchiveComment();
      for (int i = 0; i < 10000 && session.ReadHeader().ok(); ++i) {
        session.FileComment();
        (void)session.ProcessFile(mode == RAR_OM_EXTRACT ? RAR_TEST : RAR_SKIP, {}, {});
      }
    }
  }
  unlink(path);
  return 0;
}

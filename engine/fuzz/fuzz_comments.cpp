// The comment readers. The first input byte chooses: an old comment record (RAR 1.5-2.x, its fields
// from the next bytes and its packed text from the rest) decoded as the engine decodes it, or the rest
// as an archive of which only the archive comment and each file's comment are read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "session/archive_session.h"
#include "session/entry_stream.h"
#include "session/packed_data.h"
#include "unrar_api.h"

using namespace orvelle::engine;

namespace {

void ReadCommentRecord(const uint8_t* data, size_t size) {
  if (size < 6) return;
  const uint8_t version = data[0];
  const uint8_t method = data[1];
  const uint16_t crc16 = static_cast<uint16_t>(data[2] | (data[3] << 8));
  const uint32_t unpacked = static_cast<uint32_t>(data[4] | (data[5] << 8));
  const ArchiveEntry header = CommentRecordEntry(unpacked, version, method, crc16, size - 6);
  DataPart part;
  part.bytes.assign(reinterpret_cast<const char*>(data + 6), size - 6);
  part.size = static_cast<int64_t>(part.bytes.size());
  (void)ReadSmallEntry(header, JoinParts({part}), 1 << 16, true);
}

void ReadArchiveComments(const uint8_t* data, size_t size) {
  char path[] = "/tmp/orvelle-fuzz-comment-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    if (Result<std::unique_ptr<ArchiveSession>> opened = ArchiveSession::Open(path, RAR_OM_LIST); opened.ok()) {
      ArchiveSession& session = **opened;
      session.ArchiveComment();
      for (int i = 0; i < 1000 && session.ReadHeader().ok(); ++i) {
        session.FileCommentSize();
        session.FileComment();
      }
    }
  }
  unlink(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    ReadCommentRecord(data + 1, size - 1);
  } else {
    ReadArchiveComments(data + 1, size - 1);
  }
  return 0;
}

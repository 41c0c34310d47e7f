// The exported functions as a client uses them: open, read every header with its comment buffer,
// test every file, with a callback that answers password requests with a fixed password, so that
// encrypted headers and data are reached (seed archives are encrypted with the same password), and
// asks for missing volumes in vain.
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#include "unrar_api.h"

namespace {

// The password of the encrypted seed archives.
constexpr wchar_t kPasswordWide[] = L"password";
constexpr char kPassword[] = "password";

int AnswerPassword(UINT msg, LPARAM, LPARAM p1, LPARAM p2) {
  if (msg == UCM_NEEDPASSWORDW && p2 > static_cast<LPARAM>(std::wcslen(kPasswordWide))) {
    std::wcscpy(reinterpret_cast<wchar_t*>(p1), kPasswordWide);
    return 1;
  }
  if (msg == UCM_NEEDPASSWORD && p2 > static_cast<LPARAM>(sizeof kPassword)) {
    std::memcpy(reinterpret_cast<char*>(p1), kPassword, sizeof kPassword);
    return 1;
  }
  if (msg == UCM_CHANGEVOLUME || msg == UCM_CHANGEVOLUMEW) return p2 == RAR_VOL_ASK ? -1 : 1;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/orvelle-fuzz-api-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    std::vector<char> comment(64 * 1024);
    RAROpenArchiveDataEx open{};
    open.ArcName = path;
    open.OpenMode = RAR_OM_EXTRACT;
    open.CmtBuf = comment.data();
    open.CmtBufSize = static_cast<unsigned>(comment.size());
    if (void* handle = RAROpenArchiveEx(&open)) {
      RARSetCallback(handle, AnswerPassword, 0);
      RARHeaderDataEx header{};
      std::vector<char> file_comment(4096);
      std::vector<wchar_t> link_target(1024);
      header.CmtBuf = file_comment.data();
      header.CmtBufSize = static_cast<unsigned>(file_comment.size());
      header.RedirName = link_target.data();
      header.RedirNameSize = static_cast<unsigned>(link_target.size());
      for (int i = 0; i < 10000 && RARReadHeaderEx(handle, &header) == ERAR_SUCCESS; ++i) {
        if (RARProcessFile(handle, RAR_TEST, nullptr, nullptr) != ERAR_SUCCESS) break;
      }
      RARCloseArchive(handle);
    }
  }
  unlink(path);
  return 0;
}

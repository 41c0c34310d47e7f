#include "decode/unlinked_temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "unrar_api.h"

namespace orvelle::engine {
namespace {

UniqueFd CreateIn(const std::string& folder, TempFileMethod method) {
  if (method == TempFileMethod::Anonymous) {
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.Valid()) {
      return fd;
    }
  }
  std::string pattern = folder + "/orvelle-decode-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.Valid() && ::unlink(name.data()) != 0) {
    fd.Reset();  // a file that keeps its name would outlive us: refuse it
  }
  return fd;
}

}  // namespace

UniqueFd CreateUnlinkedTempFile(int* result, TempFileMethod method) {
  std::vector<std::string> folders;
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') {
    folders.emplace_back(tmpdir);
  }
  folders.emplace_back("/tmp");
  for (const std::string& folder : folders) {
    UniqueFd fd = CreateIn(folder, method);
    if (fd.Valid()) {
      *result = ERAR_SUCCESS;
      return fd;
    }
  }
  *result = ERAR_ECREATE;
  return UniqueFd();
}

}  // namespace orvelle::engine

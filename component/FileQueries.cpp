#include "FileQueries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "TextConversion.h"

namespace orvelle::component {

bool RegularFileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool TargetFileExists(const std::wstring& path) {
  struct stat info {};
  const std::string narrow = NarrowFromWide(path);
  return ::lstat(narrow.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int64_t GetFileSize64(const std::wstring& path) {
  struct stat info {};
  const std::string narrow = NarrowFromWide(path);
  if (::stat(narrow.c_str(), &info) != 0) return 0;
  return static_cast<int64_t>(info.st_size);
}

TDateTime GetFileDateTime(const std::wstring& path) {
  const std::string narrow = NarrowFromWide(path);
  const int fd = ::open(narrow.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  ::close(fd);
  if (!known) return 0;

  std::tm local{};
  const time_t seconds = info.st_mtime;
  if (::localtime_r(&seconds, &local) == nullptr) return 0;
  const CalendarTime calendar{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                               local.tm_hour,        local.tm_min,     local.tm_sec};
  const auto dos = CalendarTimeToDosDateTime(calendar);
  return dos ? DosDateTimeToDateTime(*dos) : 0;
}

}  // namespace orvelle::component

#include "FileQueries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "TextConversion.h"

bool RegularFileExists(const std::string& Path) {
  struct stat Info {};
  return !Path.empty() && ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

bool TargetFileExists(const std::wstring& Path) {
  struct stat Info {};
  const std::string Narrow = NarrowFromWide(Path);
  return ::lstat(Narrow.c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode);
}

int64_t GetFileSize64(const std::wstring& Path) {
  struct stat Info {};
  const std::string Narrow = NarrowFromWide(Path);
  if (::stat(Narrow.c_str(), &Info) != 0) return 0;
  return static_cast<int64_t>(Info.st_size);
}

TDateTime GetFileDateTime(const std::wstring& Path) {
  const std::string Narrow = NarrowFromWide(Path);
  const int Fd = ::open(Narrow.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return 0;
  struct stat Info {};
  const bool Known = ::fstat(Fd, &Info) == 0;
  ::close(Fd);
  if (!Known) return 0;

  std::tm Local{};
  const time_t Seconds = Info.st_mtime;
  if (::localtime_r(&Seconds, &Local) == nullptr) return 0;
  const TCalendarTime Calendar{Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday,
                               Local.tm_hour,        Local.tm_min,     Local.tm_sec};
  const auto Dos = CalendarTimeToDosDateTime(Calendar);
  return Dos ? DosDateTimeToDateTime(*Dos) : 0;
}

// Conversions between the time forms RAR stores and the ones the interface reports.
#ifndef ORVELLE_ENGINE_DOS_TIME_H
#define ORVELLE_ENGINE_DOS_TIME_H

#include <cstdint>

namespace orvelle::engine {

constexpr uint64_t kFiletimeUnixEpoch = 116444736000000000ull;  // 1970-01-01 in 100 ns since 1601

// Unix time (UTC seconds) to an MS-DOS date and time in the local time zone (0 before 1980).
uint32_t UnixToLocalDosTime(int64_t unix_seconds);
// A local MS-DOS date and time to Unix seconds (UTC).
int64_t LocalDosTimeToUnix(uint32_t dos_time);

inline uint64_t UnixToFiletime(int64_t unix_seconds, uint32_t hundred_ns = 0) {
  return static_cast<uint64_t>(unix_seconds * 10000000 + static_cast<int64_t>(kFiletimeUnixEpoch)) + hundred_ns;
}
// Computed without signed overflow for any stored value.
inline int64_t FiletimeToUnix(uint64_t filetime) {
  return filetime >= kFiletimeUnixEpoch ? static_cast<int64_t>((filetime - kFiletimeUnixEpoch) / 10000000)
                                        : -static_cast<int64_t>((kFiletimeUnixEpoch - filetime) / 10000000);
}

}  // namespace orvelle::engine

#endif

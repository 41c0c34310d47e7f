/*
 * Runs the measured work in child processes and reports their wall time and peak memory, and
 * drives the TRAR component for the engine benchmarks. RunProgram and RunInChild fork and then
 * share WaitFor, which reaps the child with wait4 so that the child's own resource usage gives
 * peak_kib. Fastest repeats either of them and keeps the quickest run. ListWithComponent and
 * ExtractWithComponent build a TRAR, wire its events through Prepare into a ComponentResult, and
 * call OpenFile (then Extract); run inside RunInChild, their memory shows in the child's peak.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "RAR.h"

namespace bench {

using orvelle::component::TRAR;
using orvelle::component::TRARFileItem;
using orvelle::component::TRAROperation;
using orvelle::component::roCloseArchive;
using orvelle::component::roExtract;
using orvelle::component::roListFiles;
using orvelle::component::roLoadDLL;
using orvelle::component::roOpenArchive;
using orvelle::component::roTest;

namespace fs = std::filesystem;

// Prints the complaint itself, so the caller only checks for an empty result and returns
// kCannotRun.
std::string RequireBsdtar(const char* benchmark) {
  const std::string bsdtar = FindProgram("bsdtar");
  if (bsdtar.empty()) std::fprintf(stderr, "%s: bsdtar not found (install libarchive-tools)\n", benchmark);
  return bsdtar;
}

// Reports on stderr when the folder could not be made, which shows as an empty path.
bool ScratchMade(const ScratchDir& scratch, const char* benchmark) {
  if (scratch.path().empty()) std::fprintf(stderr, "%s: cannot make a scratch folder\n", benchmark);
  return !scratch.path().empty();
}

// Reads the leading decimal digits and scales by one suffix letter right after them: "512M" gives
// 512 << 20 = 536870912, and "3" gives 3. Any other trailing text is ignored, and text without
// digits gives 0.
std::uint64_t ParseSize(const char* text) {
  char* end = nullptr;
  std::uint64_t value = std::strtoull(text, &end, 10);
  switch (end ? *end : 0) {
    case 'K': case 'k': value <<= 10; break;
    case 'M': case 'm': value <<= 20; break;
    case 'G': case 'g': value <<= 30; break;
    default: break;
  }
  return value;
}

// Leaves an empty folder at path, recreated after removal so that the next run can write into it;
// errors from either step are dropped.
void RemoveTree(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
  fs::create_directories(path, ignored);
}

namespace {

using Clock = std::chrono::steady_clock;

ChildRun WaitFor(pid_t pid, Clock::time_point start) {
  ChildRun run;
  int status = 0;
  rusage usage{};
  // Retried only when a signal interrupted the wait; any other failure returns the default
  // ChildRun, with ok false and status -1.
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return run;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The maximum resident size of the waited child, which Linux reports in KiB.
  run.peak_kib = usage.ru_maxrss;
  // A child killed by a signal gets -1, so ok is false.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.ok = run.status == 0;
  return run;
}

}  // namespace

ChildRun RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // execvp wants mutable char pointers; the strings live in argv until the child execs, and the
  // array must end with a null pointer.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  // fork failed: the default ChildRun, which is not ok.
  if (pid < 0) return {};
  if (pid == 0) {
    // Standard output and error go to /dev/null; if it cannot be opened, the child keeps the
    // parent's streams.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // Exit status 127 from the child means execvp could not start the program.
  return WaitFor(pid, start);
}

ChildRun RunInChild(const std::function<int()>& body) {
  // Flushes stdio before forking so that buffered output is not written twice, once by each
  // process.
  std::fflush(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    const int status = body();
    // _exit skips stdio flushing, so the child flushes its own buffered output first.
    std::fflush(nullptr);
    ::_exit(status);
  }
  return WaitFor(pid, start);
}

// Tries each PATH folder in order and returns the first executable match; without PATH it tries
// /usr/bin, then /bin.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A failed run is returned at once, so a later success never hides it; with repeats of 0 or less,
// the default, not-ok ChildRun comes back.
ChildRun Fastest(int repeats, const std::function<ChildRun()>& run) {
  ChildRun best;
  for (int i = 0; i < repeats; ++i) {
    const ChildRun current = run();
    if (!current.ok) return current;
    if (i == 0 || current.seconds < best.seconds) best = current;
  }
  return best;
}

namespace {

// Names the operation for the failure text that Prepare's OnError builds.
const char* OperationName(TRAROperation operation) {
  switch (operation) {
    case roLoadDLL: return "loading the engine";
    case roOpenArchive: return "opening";
    case roCloseArchive: return "closing";
    case roListFiles: return "listing";
    case roExtract: return "extracting";
    case roTest: return "testing";
  }
  return "?";
}

// Wires the events a benchmark needs: counting, the password, and a record of every failure code.
void Prepare(TRAR& rar, const std::string& password, ComponentResult& result) {
  // The lambdas capture result by reference, so result must outlive rar's use of them; both
  // callers keep the two in one scope.
  rar.OnListFile = [&result](TRAR*, const TRARFileItem&) { ++result.files; };
  rar.OnError = [&result](TRAR*, int32_t code, TRAROperation operation) {
    if (code == 0 || code == 10) return;  // success, and the normal end of the headers
    if (!result.failure.empty()) result.failure += ", ";
    result.failure += "code " + std::to_string(code) + " while " + OperationName(operation);
  };
  // The password is copied into the lambda; an empty one cancels the prompt instead of answering
  // it.
  rar.OnPasswordRequired = [password](TRAR*, bool, const std::wstring&, std::string& new_password, bool& cancel) {
    new_password = password;
    cancel = password.empty();
  };
}

// Converts UTF-8 to a wide string for Extract's destination. The C.UTF-8 locale is set once, on
// the first call, for mbstowcs. A string it cannot convert is widened byte by byte instead. A
// buffer of text.size() wide characters is enough, since UTF-8 never gives more characters than
// bytes.
std::wstring Widen(const std::string& text) {
  static const bool kLocaleSet = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  (void)kLocaleSet;
  std::wstring wide(text.size(), L'\0');
  const std::size_t length = std::mbstowcs(wide.data(), text.c_str(), wide.size());
  if (length == static_cast<std::size_t>(-1)) return std::wstring(text.begin(), text.end());
  wide.resize(length);
  return wide;
}

}  // namespace

ComponentResult ListWithComponent(const std::string& archive, const std::string& password) {
  ComponentResult result;
  TRAR rar;
  Prepare(rar, password, result);
  result.ok = rar.OpenFile(archive);
  // OnError may already have filled failure during OpenFile; only when it stayed empty is a
  // generic reason given.
  if (!result.ok && result.failure.empty()) result.failure = "OpenFile failed without an engine code";
  return result;
}

ComponentResult ExtractWithComponent(const std::string& archive, const std::string& destination,
                                     const std::string& password) {
  ComponentResult result;
  TRAR rar;
  Prepare(rar, password, result);
  // Extract runs only after a successful open; a run the component reports as aborted counts as
  // failed even when Extract returned true.
  result.ok = rar.OpenFile(archive) && rar.Extract(Widen(destination), true, nullptr) && !rar.Aborted();
  if (!result.ok && result.failure.empty()) result.failure = "OpenFile or Extract failed without an engine code";
  return result;
}

// The goal is an upper bound: a value equal to it is met.
bool ReportRatio(const std::string& name, double value, double goal) {
  const bool met = value <= goal;
  std::printf("  %-58s %7.3f  (goal <= %.2f) %s\n", name.c_str(), value, goal, met ? "met" : "MISSED");
  return met;
}

}  // namespace bench

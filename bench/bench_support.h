// What the engine benchmarks share: a scratch folder (the tests' one), timing of child processes (with their peak
// memory), the component driven through TRAR, and the report lines.
#ifndef ORVELLE_BENCH_SUPPORT_H
#define ORVELLE_BENCH_SUPPORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace bench {

// A fresh folder under $TMPDIR (default /tmp), removed with everything in it on destruction.
using ScratchDir = orvelle::test_support::ScratchFolder;

struct ChildRun {
  bool ok = false;        // exited with status 0
  int status = -1;        // exit status, or -1 when it did not exit normally
  double seconds = 0;     // wall time
  long peak_kib = 0;      // the child's peak resident memory
};

// Runs a program (looked up in PATH) with its standard output and error sent to /dev/null.
ChildRun RunProgram(const std::vector<std::string>& argv);
// Runs body in a forked child; its return value is the child's exit status.
ChildRun RunInChild(const std::function<int()>& body);

// The full path of a program in PATH, or empty.
std::string FindProgram(const std::string& name);

// What a benchmark needs of the machine before it starts; each says on stderr what is missing, after
// the benchmark's name, so that main can return kCannotRun.
// The full path of bsdtar, the reference the engine benchmarks compare with; empty when it is missing.
std::string RequireBsdtar(const char* benchmark);
// Whether the scratch folder could be made.
bool ScratchMade(const ScratchDir& scratch, const char* benchmark);

// The fastest of `repeats` runs of `run` (each returning its ChildRun); stops at the first failure.
ChildRun Fastest(int repeats, const std::function<ChildRun()>& run);

// TRAR from the component over the engine of this build.
struct ComponentResult {
  bool ok = false;
  int files = 0;        // OnListFile events
  std::string failure;  // the engine codes reported when ok is false
};
ComponentResult ListWithComponent(const std::string& archive, const std::string& password);
ComponentResult ExtractWithComponent(const std::string& archive, const std::string& destination,
                                     const std::string& password);

// Prints "name: value (goal <= goal) met|MISSED" and returns whether the goal was met.
bool ReportRatio(const std::string& name, double value, double goal);

// Exit codes of the benchmark programs.
inline constexpr int kGoalsMet = 0;
inline constexpr int kCannotRun = 1;  // the machine lacks what the benchmark needs (a tool, the corpus, room)
inline constexpr int kFailed = 2;     // our engine, component or archive writer failed at the job
inline constexpr int kGoalMissed = 3;

// A size given on the command line: a number with an optional K, M or G (binary units).
std::uint64_t ParseSize(const char* text);

// Removes a folder's contents between runs.
void RemoveTree(const std::string& path);

}  // namespace bench

#endif

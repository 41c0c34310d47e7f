// Extracting the corpus's compressed archives through TRAR::Extract against `bsdtar -xf`, for every
// archive bsdtar can extract. Goal: at most 1.1 x bsdtar's time over those archives together.
//
// The corpus folder is the tests' one (see tests/support/corpus.h), or the first argument.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "bench_support.h"
#include "corpus.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRepeats = 5;
// Passed to every extraction, so the component answers any password prompt with it.
constexpr const char* kCorpusPassword = "password";

// The first volume of every set (and single archives), self-extracting ones included.
bool StartsASet(const std::string& name) {
  // Matches .partN.rar with N of 2 or more after any leading zeros, such as part2, part02 or
  // part10; part1 and part01 stay as set starts.
  static const std::regex kLaterPart(R"(\.part0*([2-9]|[1-9][0-9]+)\.rar$)");
  if (std::regex_search(name, kLaterPart)) return false;
  return name.ends_with(".rar") || name.ends_with(".sfx") || name.ends_with(".exe");
}

// Whether the header dump beside the archive shows any entry packed with a method other than stored.
bool Compressed(const fs::path& archive) {
  fs::path dump = archive;
  dump += ".exp";
  std::ifstream in(dump);
  if (!in) return true;  // no dump: measure it anyway
  // A line with meth= or cmp_meth= followed by a digit from 1 to 5 counts as compressed; other
  // digits do not.
  static const std::regex kMethod(R"((^|\s)(cmp_)?meth=([1-5]))");
  std::string line;
  while (std::getline(in, line))
    if (std::regex_search(line, kMethod)) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus = orvelle::test_support::CorpusDir();
  if (argc > 1) corpus = argv[1];
  const fs::path folder = fs::path(corpus) / "rar";
  // An empty corpus path, or one without a rar folder, means the benchmark cannot run.
  if (corpus.empty() || !fs::is_directory(folder)) {
    std::fprintf(stderr, "corpus_bench: no corpus at %s\n", folder.string().c_str());
    return bench::kCannotRun;
  }
  const std::string bsdtar = bench::RequireBsdtar("corpus_bench");
  if (bsdtar.empty()) return bench::kCannotRun;
  bench::ScratchDir scratch("corpus-bench");
  if (!bench::ScratchMade(scratch, "corpus_bench")) return bench::kCannotRun;
  const std::string out = scratch / "out";

  std::vector<fs::path> archives;
  for (const auto& item : fs::directory_iterator(folder))
    if (item.is_regular_file() && StartsASet(item.path().filename().string()) && Compressed(item.path()))
      archives.push_back(item.path());
  // Sorted so that the report lists the archives in the same order on every run.
  std::sort(archives.begin(), archives.end());

  double component_total = 0, reference_total = 0;
  int compared = 0, engine_failures = 0;
  std::printf("corpus extraction (fastest of %d), seconds:\n", kRepeats);
  for (const fs::path& archive : archives) {
    const std::string name = archive.filename().string();
    // Each repeat starts from an emptied folder, so no run finds files a previous run wrote.
    const bench::ChildRun reference = bench::Fastest(kRepeats, [&] {
      bench::RemoveTree(out);
      return bench::RunProgram({bsdtar, "-xf", archive.string(), "-C", out});
    });
    std::string failure;
    const bench::ChildRun component = bench::Fastest(kRepeats, [&] {
      bench::RemoveTree(out);
      // The component runs in a forked child, so its time and peak memory are measured like
      // bsdtar's, and a crash fails only that run.
      return bench::RunInChild([&] {
        const bench::ComponentResult result = bench::ExtractWithComponent(archive.string(), out, kCorpusPassword);
        if (!result.ok) std::fprintf(stderr, "    %s: %s\n", name.c_str(), result.failure.c_str());
        return result.ok ? 0 : 1;
      });
    });
    // A TRAR failure counts against the engine only when bsdtar extracted the same archive.
    if (!component.ok) {
      std::printf("  %-36s TRAR failed%s\n", name.c_str(), reference.ok ? " (bsdtar succeeded)" : "");
      if (reference.ok) ++engine_failures;
      continue;
    }
    // Archives that only TRAR extracts are printed but left out of the totals.
    if (!reference.ok) {
      std::printf("  %-36s TRAR %.4f, bsdtar cannot\n", name.c_str(), component.seconds);
      continue;
    }
    std::printf("  %-36s TRAR %.4f, bsdtar %.4f, ratio %.2f\n", name.c_str(), component.seconds, reference.seconds,
                component.seconds / reference.seconds);
    component_total += component.seconds;
    reference_total += reference.seconds;
    ++compared;
  }
  bench::RemoveTree(out);
  if (engine_failures > 0) {
    std::fprintf(stderr, "corpus_bench: the engine failed on %d archives that bsdtar extracts\n", engine_failures);
    return bench::kFailed;
  }
  if (compared == 0) {
    std::fprintf(stderr, "corpus_bench: no archive both could extract\n");
    return bench::kFailed;
  }
  std::printf("%d archives compared\n", compared);
  // The ratio is of summed times, so long archives weigh more than short ones.
  return bench::ReportRatio("TRAR::Extract / bsdtar -xf (corpus total)", component_total / reference_total, 1.1)
             ? bench::kGoalsMet
             : bench::kGoalMissed;
}

// Listing a 100,000-entry archive through TRAR::OpenFile against `bsdtar -tf` on the same file.
// Goal: at most 0.2 of bsdtar's time, for both archive formats.
//
// usage: list_bench [entry count, default 100000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "bulk_archives.h"

int main(int argc, char** argv) {
  const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const std::string bsdtar = bench::RequireBsdtar("list_bench");
  if (bsdtar.empty()) return bench::kCannotRun;
  bench::ScratchDir scratch("list-bench");
  if (!bench::ScratchMade(scratch, "list_bench")) return bench::kCannotRun;

  bool all_met = true;
  for (const rarfixture::Format format : {rarfixture::Format::Rar5, rarfixture::Format::Rar4}) {
    const char* label = format == rarfixture::Format::Rar5 ? "RAR5" : "RAR4";
    const std::string archive = scratch / (std::string(label) + ".rar");
    rarfixture::ArchiveOptions options;
    options.format = format;
    const auto write_start = std::chrono::steady_clock::now();
    const rarfixture::WriteResult written = rarfixture::WriteManyFiles(archive, options, count, 16);
    const double write_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - write_start).count();
    if (!written.ok) {
      std::fprintf(stderr, "list_bench: cannot write the archive: %s\n", written.error.c_str());
      return bench::kFailed;
    }

    // Each measurement runs in a child of its own, so that both sides pay for a fresh process's
    // memory and neither gains from the other's warm heap; the archive itself is in the page cache.
    std::string failure;
    const bench::ChildRun component = bench::Fastest(3, [&] {
      return bench::RunInChild([&] {
        const bench::ComponentResult result = bench::ListWithComponent(archive, "");
        if (result.ok && result.files == static_cast<int>(count)) return 0;
        std::fprintf(stderr, "list_bench: the component listed %d of %llu files (%s)\n", result.files,
                     static_cast<unsigned long long>(count), result.failure.c_str());
        return 1;
      });
    });
    if (!component.ok) {
      std::fprintf(stderr, "list_bench: the engine failed to list the %s archive\n", label);
      return bench::kFailed;
    }
    const bench::ChildRun reference = bench::Fastest(3, [&] { return bench::RunProgram({bsdtar, "-tf", archive}); });
    if (!reference.ok) {
      std::fprintf(stderr, "list_bench: bsdtar could not list the %s archive\n", label);
      return bench::kCannotRun;
    }
    std::printf("list %llu entries, %s: TRAR::OpenFile %.3f s, bsdtar -tf %.3f s (the writer made it in %.3f s)\n",
                static_cast<unsigned long long>(count), label, component.seconds, reference.seconds, write_seconds);
    all_met &= bench::ReportRatio("TRAR::OpenFile / bsdtar -tf", component.seconds / reference.seconds, 0.2);
  }
  return all_met ? bench::kGoalsMet : bench::kGoalMissed;
}

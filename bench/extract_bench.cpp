// Extracting a 1 GiB stored archive through TRAR::Extract against `bsdtar -xf` and against `cp` of
// the archive, with the peak memory of each (the fastest of three runs each). Goals: at most 1.5 x cp
// and 0.6 x bsdtar.
//
// usage: extract_bench [size with K, M or G, default 1G]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "bench_support.h"
#include "bulk_archives.h"

namespace {

// Whether `path` holds `size` bytes of pattern seed 1, checked at a spread of offsets.
bool LooksExtracted(const std::string& path, std::uint64_t size) {
  std::error_code error;
  if (std::filesystem::file_size(path, error) != size || error) return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bool same = true;
  for (std::uint64_t offset = 0; same && offset < size; offset += size / 64 + 4093) {
    std::fseek(file, static_cast<long>(offset), SEEK_SET);
    same = std::fgetc(file) == rarfixture::PatternByte(offset, 1);
  }
  std::fclose(file);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t size = argc > 1 ? bench::ParseSize(argv[1]) : 1ull << 30;
  const std::string bsdtar = bench::FindProgram("bsdtar");
  const std::string cp = bench::FindProgram("cp");
  if (bsdtar.empty() || cp.empty()) {
    std::fprintf(stderr, "extract_bench: needs bsdtar (libarchive-tools) and cp\n");
    return bench::kCannotRun;
  }
  bench::ScratchDir scratch("extract-bench");
  if (!bench::ScratchMade(scratch, "extract_bench")) return bench::kCannotRun;
  const std::string archive = scratch / "big.rar";
  const rarfixture::WriteResult written = rarfixture::WriteOneBigFile(archive, rarfixture::ArchiveOptions{}, size);
  if (!written.ok) {
    std::fprintf(stderr, "extract_bench: cannot write the archive: %s\n", written.error.c_str());
    return bench::kFailed;
  }
  const std::string out = scratch / "out";

  // Three rounds of cp, TRAR, bsdtar, keeping each one's fastest run: on a shared machine a single
  // run measures the neighbours' load as much as the program. Every run writes into an emptied folder
  // after the previous run's dirty pages went to disk, so that no run pays for another's write-back.
  constexpr int kRounds = 3;
  // A failed run stays failed; otherwise the faster run is kept.
  auto keep_fastest = [](bench::ChildRun& best, const bench::ChildRun& run, int round) {
    if (round == 0 || (best.ok && (!run.ok || run.seconds < best.seconds))) best = run;
  };
  bench::ChildRun copy, component, reference;
  for (int round = 0; round < kRounds; ++round) {
    bench::RemoveTree(out);
    ::sync();
    keep_fastest(copy, bench::RunProgram({cp, archive, out + "/copy.rar"}), round);
    bench::RemoveTree(out);
    ::sync();
    keep_fastest(component, bench::RunInChild([&] {
      const bench::ComponentResult result = bench::ExtractWithComponent(archive, out, "");
      if (!result.ok) {
        std::fprintf(stderr, "extract_bench: the component could not extract (%s)\n", result.failure.c_str());
        return 1;
      }
      return 0;
    }), round);
    // Checked outside the timed child: reading the result back is no part of extracting it.
    if (component.ok && !LooksExtracted(out + "/big.bin", size)) {
      std::fprintf(stderr, "extract_bench: the extracted file is missing or differs\n");
      component.ok = false;
    }
    bench::RemoveTree(out);
    ::sync();
    keep_fastest(reference, bench::RunProgram({bsdtar, "-xf", archive, "-C", out}), round);
    bench::RemoveTree(out);
  }

  if (!copy.ok || !reference.ok) {
    std::fprintf(stderr, "extract_bench: cp or bsdtar failed\n");
    return bench::kCannotRun;
  }
  if (!component.ok) {
    std::fprintf(stderr, "extract_bench: the engine failed to extract a stored archive\n");
    return bench::kFailed;
  }
  std::printf("extract %.0f MiB stored: TRAR %.3f s (peak %ld KiB), bsdtar -xf %.3f s (peak %ld KiB), "
              "cp %.3f s (peak %ld KiB)\n",
              static_cast<double>(size) / (1 << 20), component.seconds, component.peak_kib, reference.seconds,
              reference.peak_kib, copy.seconds, copy.peak_kib);
  bool met = bench::ReportRatio("TRAR::Extract / cp", component.seconds / copy.seconds, 1.5);
  met &= bench::ReportRatio("TRAR::Extract / bsdtar -xf", component.seconds / reference.seconds, 0.6);
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

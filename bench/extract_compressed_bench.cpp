// Extracting compressed RAR5 archives through TRAR::Extract against `bsdtar -xf` and `unar` on the same
// file (the fastest of two runs each, with peak memory): one file of mixed content at method 3, and the
// same amount as a solid set of many files. Goal: at most 0.5 of bsdtar's time for both.
//
// usage: extract_compressed_bench [size with K, M or G, default 256M] [files in the solid set, default 10000]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.h"
#include "content_generator.h"
#include "rar_fixture_writer.h"

namespace {

struct Timings {
  bench::ChildRun ours, bsdtar, unar;
};

Timings Measure(const std::string& archive, const std::string& out, const std::string& bsdtar,
                const std::string& unar) {
  Timings t;
  auto keep_fastest = [](bench::ChildRun& best, const bench::ChildRun& run, int round) {
    if (round == 0 || (best.ok && (!run.ok || run.seconds < best.seconds))) best = run;
  };
  for (int round = 0; round < 2; ++round) {
    bench::RemoveTree(out);
    ::sync();
    keep_fastest(t.ours, bench::RunInChild([&] {
      const bench::ComponentResult result = bench::ExtractWithComponent(archive, out, "");
      if (!result.ok) std::fprintf(stderr, "the component could not extract (%s)\n", result.failure.c_str());
      return result.ok ? 0 : 1;
    }), round);
    bench::RemoveTree(out);
    ::sync();
    keep_fastest(t.bsdtar, bench::RunProgram({bsdtar, "-xf", archive, "-C", out}), round);
    bench::RemoveTree(out);
    ::sync();
    if (!unar.empty()) keep_fastest(t.unar, bench::RunProgram({unar, "-q", "-o", out, archive}), round);
  }
  bench::RemoveTree(out);
  return t;
}

bool Report(const char* what, const Timings& t) {
  std::printf("%s: TRAR %.3f s (peak %ld KiB), bsdtar -xf %.3f s (peak %ld KiB), unar %.3f s (peak %ld KiB)\n", what,
              t.ours.seconds, t.ours.peak_kib, t.bsdtar.seconds, t.bsdtar.peak_kib, t.unar.seconds, t.unar.peak_kib);
  if (t.unar.ok) std::printf("  TRAR::Extract / unar: %.3f\n", t.ours.seconds / t.unar.seconds);
  return bench::ReportRatio(std::string(what) + ": TRAR::Extract / bsdtar -xf", t.ours.seconds / t.bsdtar.seconds,
                            0.5);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t size = argc > 1 ? bench::ParseSize(argv[1]) : 256ull << 20;
  const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
  const std::string bsdtar = bench::RequireBsdtar("extract_compressed_bench");
  if (bsdtar.empty()) return bench::kCannotRun;
  const std::string unar = bench::FindProgram("unar");
  bench::ScratchDir scratch("orvelle-compressed-bench");
  if (!bench::ScratchMade(scratch, "extract_compressed_bench")) return bench::kCannotRun;

  rarfixture::ArchiveOptions options;
  options.format = rarfixture::Format::Rar5;
  options.method = 3;
  rarfixture::Entry big;
  big.name = "mixed.bin";
  big.data = rarfixture::GeneratedContent(rarfixture::ContentKind::Mixed, size, 1);
  const std::string one = scratch / "one.rar";
  if (!rarfixture::WriteArchive(one, options, {big}).ok) return bench::kCannotRun;

  options.solid = true;
  std::vector<rarfixture::Entry> many;
  for (int i = 0; i < files; ++i) {
    rarfixture::Entry entry;
    entry.name = "f" + std::to_string(i);
    entry.data = rarfixture::GeneratedContent(rarfixture::ContentKind::Mixed, size / files, static_cast<uint32_t>(i));
    many.push_back(std::move(entry));
  }
  const std::string solid = scratch / "solid.rar";
  if (!rarfixture::WriteArchive(solid, options, many).ok) return bench::kCannotRun;

  const std::string out = scratch / "out";
  const Timings single = Measure(one, out, bsdtar, unar);
  const Timings set = Measure(solid, out, bsdtar, unar);
  if (!single.ours.ok || !single.bsdtar.ok || !set.ours.ok || !set.bsdtar.ok) {
    std::fprintf(stderr, "extract_compressed_bench: an extraction failed\n");
    return bench::kCannotRun;
  }
  bool met = Report("one mixed file, method 3", single);
  met &= Report("solid set, method 3", set);
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

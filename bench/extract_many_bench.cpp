// Extracting many small files through TRAR::Extract: the time per file must not grow with the
// number of files (ten times the files, at most 1.5 times the time per file), and the whole run is
// set against `bsdtar -xf` on the same archive. Goal there: at most 1.5 x bsdtar.
//
// usage: extract_many_bench [file count, default 100000]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "bench_support.h"
#include "bulk_archives.h"

namespace {

constexpr std::uint64_t kFileSize = 16;

// The name WriteManyFiles gives its file number `index`.
std::string ManyFilesName(std::uint64_t index) {
  char name[64];
  std::snprintf(name, sizeof name, "dir%04llu/file%07llu.txt", static_cast<unsigned long long>(index / 1000),
                static_cast<unsigned long long>(index));
  return name;
}

struct Measured {
  bench::ChildRun component;
  bench::ChildRun reference;
};

// Extracts `count` files with the component, then with bsdtar, each into an emptied folder after the
// previous run's dirty pages went to disk. False when either could not do it.
bool Measure(const bench::ScratchDir& scratch, const std::string& bsdtar, std::uint64_t count, Measured* measured) {
  const std::string archive = scratch / ("many-" + std::to_string(count) + ".rar");
  const rarfixture::WriteResult written =
      rarfixture::WriteManyFiles(archive, rarfixture::ArchiveOptions{}, count, kFileSize);
  if (!written.ok) {
    std::fprintf(stderr, "extract_many_bench: cannot write the archive: %s\n", written.error.c_str());
    return false;
  }
  const std::string out = scratch / "out";
  bench::RemoveTree(out);
  ::sync();
  measured->component = bench::RunInChild([&] {
    const bench::ComponentResult result = bench::ExtractWithComponent(archive, out, "");
    if (!result.ok || result.files != static_cast<int>(count)) {
      std::fprintf(stderr, "extract_many_bench: the component extracted %d of %llu files (%s)\n", result.files,
                   static_cast<unsigned long long>(count), result.failure.c_str());
      return 1;
    }
    // The last file must be there with its content's size: a run that skipped files is no measure.
    const std::string last = out + "/" + ManyFilesName(count - 1);
    std::error_code error;
    return std::filesystem::file_size(last, error) == kFileSize && !error ? 0 : 1;
  });
  bench::RemoveTree(out);
  ::sync();
  measured->reference = bench::RunProgram({bsdtar, "-xf", archive, "-C", out});
  bench::RemoveTree(out);
  ::sync();
  std::filesystem::remove(archive);
  if (!measured->component.ok) {
    std::fprintf(stderr, "extract_many_bench: the component could not extract %llu files\n",
                 static_cast<unsigned long long>(count));
    return false;
  }
  if (!measured->reference.ok) {
    std::fprintf(stderr, "extract_many_bench: bsdtar could not extract %llu files\n",
                 static_cast<unsigned long long>(count));
    return false;
  }
  std::printf("extract %llu files of %llu bytes: TRAR %.3f s (peak %ld KiB), bsdtar -xf %.3f s\n",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(kFileSize),
              measured->component.seconds, measured->component.peak_kib, measured->reference.seconds);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  if (count < 10) {
    std::fprintf(stderr, "extract_many_bench: needs at least 10 files\n");
    return bench::kCannotRun;
  }
  const std::string bsdtar = bench::RequireBsdtar("extract_many_bench");
  if (bsdtar.empty()) return bench::kCannotRun;
  bench::ScratchDir scratch("extract-many-bench");
  if (!bench::ScratchMade(scratch, "extract_many_bench")) return bench::kCannotRun;
  Measured tenth;
  Measured full;
  if (!Measure(scratch, bsdtar, count / 10, &tenth) || !Measure(scratch, bsdtar, count, &full)) {
    return bench::kFailed;
  }
  const double per_file_growth = (full.component.seconds / static_cast<double>(count)) /
                                 (tenth.component.seconds / static_cast<double>(count / 10));
  bool met = bench::ReportRatio("TRAR::Extract time per file, 10 x files / 1 x files", per_file_growth, 1.5);
  met &= bench::ReportRatio("TRAR::Extract / bsdtar -xf, many small files",
                            full.component.seconds / full.reference.seconds, 1.5);
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with the engine itself instrumented) and runs every fuzz_*
# program of the build for SECONDS each, one after the other, keeping what each finds in its corpus
# inside the build folder. Fails on the first crash, leak, timeout or out-of-memory; the input that
# caused it is left in build-fuzz/fuzz-work/<target>/ as crash-*, leak-*, timeout-* or oom-*.
# Usage: scripts/fuzz.sh [SECONDS per target, default 3600]
#        scripts/fuzz.sh --total SECONDS   (shared among the targets, at least 5 each: the CI's short run)
# Seeds come from scripts/fuzz-seeds.sh (the shared corpus and, when the test build has made it,
# build/bin/make_rar_fixture). A target with a seed folder of its own name (fuzz-seeds/<target>) uses
# that instead of the archives.
set -euo pipefail
cd "$(dirname "$0")/.."
total=""
if [ "${1:-}" = --total ]; then
  total=${2:?--total needs a number of seconds}
  seconds=0
else
  seconds=${1:-3600}
fi
build=${ORVELLE_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc)

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLE_FUZZ=ON -DORVELLE_WINDOW=OFF \
    -DORVELLE_TESTS=OFF -DORVELLE_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
fi
cmake --build "$build" -j "$jobs" --target fuzz_targets
bash scripts/fuzz-seeds.sh "$build/fuzz-seeds"

targets=("$build"/bin/fuzz_*)
if [ -n "$total" ]; then
  seconds=$((total / ${#targets[@]}))
  [ "$seconds" -ge 5 ] || seconds=5
fi

failed=0
for target in "${targets[@]}"; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work="$build/fuzz-work/$name"
  mkdir -p "$work/corpus"
  seeds="$build/fuzz-seeds/archives"
  [ "$name" = fuzz_comments ] && seeds="$build/fuzz-seeds/comments"
  [ -d "$build/fuzz-seeds/$name" ] && seeds="$build/fuzz-seeds/$name"
  log="$work/last-run.log"
  echo "== $name: ${seconds}s"
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 -max_len=262144 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$log" 2>&1; then
    inited=$(grep -m1 'INITED' "$log" | sed -E 's/.*cov: ([0-9]+).*corp: ([0-9]+).*/\1 edges, \2 inputs kept/' || true)
    final=$(grep -E '^#[0-9]+.*cov:' "$log" | tail -1 | sed -E 's/^#([0-9]+).*cov: ([0-9]+).*corp: ([0-9]+).*/\2 edges, \3 inputs, \1 executions/')
    echo "   after seeds: ${inited:-?}; at the end: ${final:-?}"
  else
    failed=1
    echo "   FAILED, see $log"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -20 || true
  fi
done
exit "$failed"

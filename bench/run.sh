#!/usr/bin/env bash
# Builds the benchmarks in an optimised build of their own and runs every one, printing each measured
# ratio beside its goal. Scratch archives go under $TMPDIR (default /tmp) and are removed afterwards.
#
#   bash bench/run.sh           the full sizes (100,000 entries, 1 GiB, 100,000 small files, the corpus,
#                               10,000 encrypted)
#   bash bench/run.sh --quick   small sizes, to see that everything runs
#
# Environment: ORVELLE_BENCH_BUILD (default build-bench) is the build folder.
# Exit status: 0 when every benchmark ran and met its goals, 3 when a goal was missed, 2 when our code
# failed at a benchmark's job, 1 when the machine lacks what a benchmark needs (bsdtar, the corpus).
set -uo pipefail
cd "$(dirname "$0")/.."

# Window benchmarks need no display.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

quick=0
[[ "${1:-}" == "--quick" ]] && quick=1
build=${ORVELLE_BENCH_BUILD:-build-bench}

window=OFF
pkg-config --exists Qt6Widgets 2>/dev/null && window=ON
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVELLE_BENCH=ON -DORVELLE_TESTS=ON \
  -DORVELLE_WINDOW="$window" >/dev/null || { echo "bench/run.sh: configure failed" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" --target benchmarks >/dev/null ||
  { echo "bench/run.sh: build failed" >&2; exit 1; }

bin="$build/bin"
declare -A args=()
if (( quick )); then
  args[list_bench]=10000
  args[extract_bench]=64M
  args[extract_compressed_bench]="16M 1000"
  args[extract_many_bench]=10000
  args[encrypted_list_bench]=1000
  args[crypto_bench]=--benchmark_min_time=0.05
  args[rar29_bench]=--quick
fi

worst=0
summary=()
run() {
  local program=$1
  echo "== $program"
  # shellcheck disable=SC2086
  "$bin/$program" ${args[$program]:-}
  local status=$?
  case $status in
    0) summary+=("$program: goals met") ;;
    3) summary+=("$program: goal MISSED"); (( worst == 0 )) && worst=3 ;;
    2) summary+=("$program: FAILED at its job"); worst=2 ;;
    *) summary+=("$program: could not run (status $status)"); (( worst == 0 || worst == 3 )) && worst=1 ;;
  esac
  echo
}

# The engine benchmarks first, then every other benchmark program of the build (crypto, window...).
ours=(list_bench extract_bench extract_many_bench corpus_bench encrypted_list_bench extract_compressed_bench)
for program in "${ours[@]}"; do
  if [[ -x "$bin/$program" ]]; then run "$program"; else summary+=("$program: not built"); worst=2; fi
done
for path in "$bin"/*_bench; do
  [[ -x "$path" ]] || continue
  program=$(basename "$path")
  [[ " ${ours[*]} " == *" $program "* ]] && continue
  run "$program"
done

echo "== summary"
printf '  %s\n' "${summary[@]}"
exit $worst

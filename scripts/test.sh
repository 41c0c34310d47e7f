#!/usr/bin/env bash
# Installs what Orvelle needs, builds it and runs every test: the whole suite (an install into a
# scratch prefix included), the naming check, the Debian package, then the engine's tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target for a short while (so that
# they keep building and their seeds stay clean; scripts/fuzz.sh SECONDS runs them for long).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLE_BENCH=ON
cmake --build build -j "$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")
# Every name of ours in the one style (the fuzz targets are checked in their own build, below).
bash scripts/check-naming.sh build

# The Debian package built from this tree: its program must start from where the package unpacks it.
(cd build && cpack -G DEB -B package >/dev/null)
package=$(ls build/package/orvelle_*.deb)
dpkg-deb --field "$package" Package Version Depends
unpacked=$(mktemp -d)
dpkg-deb -x "$package" "$unpacked"
"$unpacked/usr/bin/orvelle" --version
rm -rf "$unpacked"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVELLE_SANITIZE=ON -DORVELLE_WINDOW=OFF -DORVELLE_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

bash scripts/fuzz.sh --total 60
bash scripts/check-naming.sh --only 'engine/fuzz' build-fuzz

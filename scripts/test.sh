#!/usr/bin/env bash
# Installs what Orvelle needs, builds it and runs every test: the whole suite, the naming check, then
# the engine's tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLE_BENCH=ON
cmake --build build -j "$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")
# The folders whose names already follow the one style; each joins as it is renamed
# (scripts/check-naming.sh --fix --only FOLDER), until the check covers the whole tree.
bash scripts/check-naming.sh --only 'component|tests/component|tests/fake_engine' build

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVELLE_SANITIZE=ON -DORVELLE_WINDOW=OFF -DORVELLE_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

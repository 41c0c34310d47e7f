#!/usr/bin/env bash
# Installs what Orvelle needs, builds it and starts it; arguments go to the program (orvelle [FILE]).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVELLE_TESTS=OFF -DORVELLE_BENCH=OFF >/dev/null
cmake --build build
exec ./build/bin/orvelle "$@"

#!/usr/bin/env bash
# Builds the fuzz targets' seed corpus inside a build folder (never in the tree):
#   OUT/archives  real archives from the shared corpus beside the checkout and archives written by the
#                 test build's fixture writer (plain, solid, commented, split, behind a stub, encrypted
#                 with the password the C interface target answers), RAR 1.5-4.x and RAR5;
#   OUT/comments  the same archives behind the byte that makes fuzz_comments read them as archives.
# Usage: scripts/fuzz-seeds.sh OUT [make_rar_fixture]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: fuzz-seeds.sh OUT [make_rar_fixture]}
writer=${2:-build/bin/make_rar_fixture}
corpus=${ORVELLE_CORPUS_DIR:-../shared/corpus}
# Larger inputs only slow every execution down; the parsers see nothing in them the small ones lack.
max_seed_bytes=262144

rm -rf "$out"
mkdir -p "$out/archives" "$out/comments" "$out/written"

if [ -d "$corpus" ]; then
  find "$corpus" -type f -size -"$((max_seed_bytes / 1024))"k ! -name '*.json' ! -name '*.md' -print0 |
    while IFS= read -r -d '' file; do
      cp "$file" "$out/archives/corpus-$(basename "$file")"
    done
else
  echo "fuzz-seeds: no corpus at $corpus, seeding from written archives only"
fi

if [ -x "$writer" ]; then
  w="$out/written"
  exec 3>&1 1>/dev/null  # the writer names every file it writes
  for format in rar4 rar5; do
    small=(--format "$format" --count 3 --size 100)
    "$writer" many "${small[@]}" "$w/$format-plain.rar"
    "$writer" many "${small[@]}" --solid "$w/$format-solid.rar"
    "$writer" many "${small[@]}" --comment "an archive comment" "$w/$format-comment.rar"
    "$writer" many "${small[@]}" --stub pe32 "$w/$format-stub.exe"
    "$writer" many "${small[@]}" --password password --encrypt-data --kdf-log2 15 "$w/$format-enc-data.rar"
    "$writer" many "${small[@]}" --password password --encrypt-headers --encrypt-data --kdf-log2 15 \
      "$w/$format-enc-headers.rar"
    "$writer" big --format "$format" --size 3K --volume-size 1K "$w/$format-split.rar"
  done
  exec 1>&3 3>&-
  # Every file written, volumes included: a later volume alone still starts with headers to parse.
  find "$w" -type f -print0 | while IFS= read -r -d '' file; do cp "$file" "$out/archives/written-$(basename "$file")"; done
else
  echo "fuzz-seeds: no fixture writer at $writer, seeding from the corpus only"
fi
rm -rf "$out/written"

for file in "$out"/archives/*; do
  [ -e "$file" ] || continue
  { printf '\0'; cat "$file"; } > "$out/comments/$(basename "$file")"
done
echo "fuzz-seeds: $(ls "$out/archives" | wc -l) archives in $out"

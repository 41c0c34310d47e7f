#!/usr/bin/env bash
# Checks that every name of ours follows the code's one naming style: clang-tidy with only
# readability-identifier-naming (.clang-tidy) over every source of the tree in a configured build's
# compile_commands.json, in parallel; no type of ours with the design's leading "T"; the component and
# the window inside their namespaces. Exits nonzero on any finding.
#
#   bash scripts/check-naming.sh [--fix] [--only 'component|tests/component'] [BUILD_DIR]
#
# BUILD_DIR defaults to build. --only limits the files checked (and renamed) to folders matching the
# alternatives given, relative to the top of the tree.
#
# --fix first applies scripts/naming-renames.txt (renames no checker can derive: "T" and "F" prefixes
# off names of ours), then clang-tidy's renames of every declaration and use, then checks again. Run it
# after a merge that brought in names of the old style; then build and test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
fix=0
build=build
only=''
while (($#)); do
  case $1 in
    --fix) fix=1 ;;
    --only) only=$2; shift ;;
    -*) echo "check-naming: unknown option $1" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "check-naming: no $build/compile_commands.json; configure and build first" >&2
  exit 2
fi
build=$(cd "$build" && pwd)

# The tree's own translation units, not the code a build generates (Qt's moc output).
mapfile -t units < <(python3 - "$build/compile_commands.json" "$root" "$build" "$only" <<'PY'
import json, os, re, sys
commands, root, build, only = sys.argv[1:5]
seen = set()
for entry in json.load(open(commands)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if not path.startswith(root + "/") or path.startswith(build + "/") or path in seen:
        continue
    if only and not re.match(r"(%s)/" % only, os.path.relpath(path, root)):
        continue
    seen.add(path)
    print(path)
PY
)
export only

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export build scratch

tidy_one() {
  local unit=$1 export_fixes=()
  if [[ -n ${with_fixes:-} ]]; then
    export_fixes=(--export-fixes="$scratch/fixes/$(printf '%s' "$unit" | md5sum | cut -c1-16).yaml")
  fi
  local header_filter=()
  [[ -n $only ]] && header_filter=(--header-filter="$(git rev-parse --show-toplevel)/($only)/[^ ]*\.h\$")
  clang-tidy -p "$build" --quiet "${header_filter[@]}" "${export_fixes[@]}" "$unit" 2>/dev/null | grep -E '^/.*: (warning|error): ' || true
}
export -f tidy_one

run_checks() {
  printf '%s\0' "${units[@]}" | xargs -0 -n 1 -P "$(nproc)" bash -c 'tidy_one "$1"' _ | sort -u
  # A leading "T" marks the design's own types (the archive component's and the main window's); every
  # other type of ours goes without it.
  local design='TRAR|TRARArchiveInformation|TRARFileItem|TRARReplaceData|TRARProgressInfo|TRAROperation'
  design+='|TRARReplaceAction|TOnRAR[A-Za-z]+|TMainForm|TStrings|THashedStringList|TDateTime'
  git ls-files -- '*.h' '*.cpp' | grep -E "^(${only:-.*})/" | xargs -r grep -nE '^\s*(class|struct|enum|enum class|using) T[A-Z][A-Za-z0-9]*\b' |
    grep -vE "(class|struct|enum|enum class|using) ($design)\b" | sed 's/$/  [a type of ours named with a "T"]/' || true
  # The component's and the window's code lives in their namespaces, as the engine's does.
  local folder
  for folder in component window; do
    [[ -n $only && ! $folder =~ ^($only)$ ]] && continue
    git ls-files -- "$folder/*.h" "$folder/*.cpp" | xargs grep -L "namespace orvelle::$folder" |
      sed "s|\$|: outside namespace orvelle::$folder|" || true
  done
}

if [[ $fix == 1 ]]; then
  mapfile -t files < <(git ls-files -- 'component/*' 'window/*' 'app/*' 'tests/*' 'bench/*' | grep -E '\.(h|cpp)$' |
    grep -E "^(${only:-.*})/")
  while read -r old new; do
    [[ -z $old || $old == \#* ]] && continue
    sed -i -E "s/\\b$old\\b/$new/g" "${files[@]}"
  done <scripts/naming-renames.txt
  mkdir -p "$scratch/fixes"
  echo "check-naming: renaming in ${#units[@]} files"
  export with_fixes=1
  run_checks >/dev/null
  unset with_fixes
  # clang-tidy 14 also "renames" the & or = of a lambda's default capture when the lambda uses a
  # renamed variable; only replacements of whole identifiers are kept.
  python3 - "$scratch/fixes" <<'PY'
import glob, re, sys
for path in glob.glob(sys.argv[1] + "/*.yaml"):
    lines = open(path).read().split("\n")
    kept, i = [], 0
    while i < len(lines):
        entry = re.match(r"(\s*)- FilePath:\s*'?(.*?)'?\s*$", lines[i])
        if entry and i + 2 < len(lines) and "Offset:" in lines[i + 1] and "Length:" in lines[i + 2]:
            end = i + 3
            while end < len(lines) and lines[end].startswith(entry.group(1) + "  ") and "FilePath:" not in lines[end]:
                end += 1
            offset = int(lines[i + 1].split(":")[1])
            length = int(lines[i + 2].split(":")[1])
            with open(entry.group(2), "rb") as source:
                source.seek(offset)
                original = source.read(length).decode("utf-8", "replace")
            if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", original):
                kept.extend(lines[i:end])
            i = end
            continue
        kept.append(lines[i])
        i += 1
    open(path, "w").write("\n".join(kept))
PY
  clang-apply-replacements "$scratch/fixes"
fi

echo "check-naming: checking ${#units[@]} files"
run_checks >"$scratch/findings"
if [[ -s "$scratch/findings" ]]; then
  cat "$scratch/findings"
  echo "check-naming: $(wc -l <"$scratch/findings") names break the naming style (.clang-tidy)" >&2
  exit 1
fi
echo "check-naming: every name follows the style"

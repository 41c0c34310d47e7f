#!/usr/bin/env bash
# Installs the build into a scratch prefix, checks that every piece lands in its place and that the
# desktop files validate, then starts the installed program, offscreen, with an archive on its command
# line: it must load the engine from its own installed library folder and keep running.
# Usage: install_test.sh <build folder> <version> <archive>
set -euo pipefail
build=$1 version=$2 archive=$3

prefix=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

engine=$(find "$prefix" -path '*/orvelle/libunrar.so' -type f | head -n 1)
[ -n "$engine" ] || fail "the engine is not installed in a library folder of the program's own"
case "$engine" in "$prefix"/lib*/orvelle/libunrar.so) ;; *) fail "engine installed at $engine" ;; esac
for file in bin/orvelle share/applications/org.orvelle.Orvelle.desktop \
            share/icons/hicolor/scalable/apps/org.orvelle.Orvelle.svg \
            share/metainfo/org.orvelle.Orvelle.metainfo.xml share/man/man1/orvelle.1.gz; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
# Nothing of the build folder may be needed any more.
if readelf -d "$prefix/bin/orvelle" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
  fail "the installed program still looks into the build folder"
fi

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/org.orvelle.Orvelle.desktop" || fail "desktop entry"
else
  echo "desktop-file-validate is not installed: desktop entry not validated"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/org.orvelle.Orvelle.metainfo.xml" >/dev/null ||
    fail "metainfo"
else
  echo "appstreamcli is not installed: metainfo not validated"
fi
gzip -t "$prefix/share/man/man1/orvelle.1.gz" || fail "manual page"

shown=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/orvelle" --version)
[ "$shown" = "Orvelle $version" ] || fail "--version printed '$shown'"

if [ ! -f "$archive" ]; then
  echo "the archive corpus is not next to the checkout: the installed program was not started"
  exit 77
fi
# The engine is loaded when the named archive is opened; the installed one must be the one mapped.
env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$prefix/bin/orvelle" "$archive" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || fail "the installed program ended on its own"
  if grep -q "$engine" "/proc/$pid/maps" 2>/dev/null; then
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || fail "the installed program ended after opening the archive"
    echo "installed into $prefix; the program opened $archive with $engine"
    exit 0
  fi
  sleep 0.2
done
fail "the installed program did not load its engine within 20 seconds"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the host's Qt-free Windows library, its resources and their tests with mingw-w64,
# then runs the tests under Wine in a throwaway prefix. Usage: run_under_wine.sh <source> <work> <icon.ico> <version>
set -euo pipefail
src=$1 work=$2 icon=$3 version=$4
build="$work/build"
cmake -S "$src/tests/host/win32" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$src/tests/host/win32/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DMIVELO_SOURCE_ROOT="$src" -DMIVELO_ICON_ICO="$icon" \
  -DMIVELO_APP_VERSION="$version" >/dev/null
cmake --build "$build" -j 2

prefix=$(mktemp -d "${TMPDIR:-/tmp}/mivelo-wine.XXXXXX")
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
# A first start makes the prefix (about 15 s here); each step is bounded so the check always ends.
start=$(date +%s)
timeout 180 wineboot --init >/dev/null 2>&1 || true
echo "wine prefix ready in $(( $(date +%s) - start )) s"
timeout 60 wine "$build/tst_win32_base.exe"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the client into a prefix and starts it from there, then builds the .deb, unpacks it with
# dpkg-deb -x and starts the program from the unpacked tree. Each start must reach its first frame
# and end with exit code 0. The desktop entry opens statement files, whose types the installed
# MIME package makes known. Usage: install_and_package.sh <build dir> <work dir>
set -euo pipefail
build=$(cd "$1" && pwd) work=$2
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Offscreen, as a user of its own with nothing stored, until the first frame, then closed.
start_program() {
  local home
  home=$(mktemp -d "$work/home.XXXXXX")
  env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH \
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen MIVELO_CLOSE_AFTER_FIRST_FRAME=1 \
    MIVELO_API_BASE_URL=http://127.0.0.1:9/api timeout 60 "$1" || fail "$1 ended with code $?"
}

# The program must take its library from beside itself, not from the build tree.
check_library_from() {
  local program=$1 libdir=$2 found
  found=$(ldd "$program" | awk '/libmivelo_app/ {print $3}')
  [ "$(readlink -f "$found")" = "$(readlink -f "$libdir/libmivelo_app.so")" ] || fail "$program loads '$found'"
}

check_layout() {
  local root=$1
  for file in bin/mivelo lib/mivelo/libmivelo_app.so share/applications/mivelo.desktop \
              share/icons/hicolor/scalable/apps/mivelo.svg share/mime/packages/mivelo.xml; do
    [ -f "$root/$file" ] || fail "missing $file under $root"
  done
  for size in 16 24 32 48 64 128 256; do
    local png="$root/share/icons/hicolor/${size}x${size}/apps/mivelo.png"
    [ -f "$png" ] || fail "missing icon $png"
    file "$png" 2>/dev/null | grep -q "$size x $size" || [ ! -x "$(command -v file)" ] || fail "$png is not ${size}x${size}"
  done
  # The files a person opens with the program are handed to it.
  grep -qx "Exec=mivelo %F" "$root/share/applications/mivelo.desktop" || fail "desktop entry does not start mivelo with the files opened"
  local types
  types=$(sed -n 's/^MimeType=//p' "$root/share/applications/mivelo.desktop")
  for type in text/csv application/x-ofx application/x-qif; do
    tr ';' '\n' <<<"$types" | grep -qx "$type" || fail "desktop entry does not open $type: '$types'"
  done
  check_mime_types "$root/share/mime/packages/mivelo.xml"
  grep -qx "Icon=mivelo" "$root/share/applications/mivelo.desktop" || fail "desktop entry has another icon"
  readelf -d "$root/bin/mivelo" | grep -E "R(UN)?PATH" | grep -qF '[$ORIGIN/../lib/mivelo]' || fail "mivelo has no relative library path"
  check_library_from "$root/bin/mivelo" "$root/lib/mivelo"
  check_copyright "$root/share/doc/mivelo/copyright"
}

# The MIME package, added to a copy of the system's database: statement files of each kind are
# told by their name, and by their content under another name, a .qif above the other formats that
# share its extension.
check_mime_types() {
  local package=$1 db="$work/mime-check"
  if command -v xmllint >/dev/null; then
    xmllint --noout "$package" || fail "$package is not well-formed"
  fi
  command -v update-mime-database >/dev/null || { echo "update-mime-database missing: MIME types not checked"; return; }
  rm -rf "$db" && mkdir -p "$db/mime/packages" "$db/files"
  cp "$package" "$db/mime/packages/mivelo.xml"
  [ -f /usr/share/mime/packages/freedesktop.org.xml ] && cp /usr/share/mime/packages/freedesktop.org.xml "$db/mime/packages/"
  update-mime-database "$db/mime" >/dev/null 2>&1 || fail "update-mime-database refused $package"
  grep -qx "50:application/x-ofx:\*.ofx" "$db/mime/globs2" || fail "*.ofx is not application/x-ofx"
  grep -qx "50:application/x-ofx:\*.qfx" "$db/mime/globs2" || fail "*.qfx is not application/x-ofx"
  local best
  best=$(grep ':\*\.qif$' "$db/mime/globs2" | sort -t: -k1,1nr | head -n 1)
  [ "$best" = "60:application/x-qif:*.qif" ] || fail "*.qif goes first to '$best'"
  command -v gio >/dev/null || return 0
  printf 'OFXHEADER:100\r\nDATA:OFXSGML\r\n\r\n<OFX>\r\n</OFX>\r\n' >"$db/files/releve.ofx"
  printf '!Type:Bank\r\nD03/02/2026\r\nT-64,00\r\n^\r\n' >"$db/files/releve.qif"
  cp "$db/files/releve.ofx" "$db/files/telechargement"
  cp "$db/files/releve.qif" "$db/files/export"
  printf 'Date;Libell\xe9;Montant\r\n03/02/2026;CB;-4,20\r\n' >"$db/files/releve.csv"
  local name expected found
  for pair in releve.ofx:application/x-ofx telechargement:application/x-ofx releve.qif:application/x-qif \
              export:application/x-qif releve.csv:text/csv; do
    name=${pair%%:*} expected=${pair#*:}
    found=$(env XDG_DATA_HOME="$db/none" XDG_DATA_DIRS="$db" gio info -a standard::content-type "$db/files/$name" \
              | sed -n 's/^ *standard::content-type: //p')
    [ "$found" = "$expected" ] || fail "$name is '$found', not $expected"
  done
}

# Debian's machine-readable copyright file, pointing to the system's copy of the licence.
check_copyright() {
  local copyright=$1
  [ -f "$copyright" ] || fail "missing $copyright"
  head -n 1 "$copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    || fail "$copyright is not in the machine-readable format"
  grep -qx "License: GPL-3+" "$copyright" || fail "$copyright does not name GPL-3+"
  grep -qF "/usr/share/common-licenses/GPL-3" "$copyright" || fail "$copyright does not point to the licence's text"
}

# 1. cmake --install into a prefix of our own.
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" --component client >/dev/null
check_layout "$prefix"
start_program "$prefix/bin/mivelo"
echo "installed program started and closed from $prefix"

# 2. The .deb, unpacked as a clean system would lay it out.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >/dev/null)
deb=$(find "$work/cpack" -maxdepth 1 -name 'mivelo_*.deb' | head -n 1)
[ -n "$deb" ] || fail "no .deb made"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6network6 libsodium23 qt6-qpa-plugins fonts-material-design-icons-iconfont; do
  grep -q "$needed" <<<"$depends" || fail "the .deb does not depend on $needed: $depends"
done
dpkg-deb -x "$deb" "$work/root"
check_layout "$work/root/usr"
start_program "$work/root/usr/bin/mivelo"
echo "$(basename "$deb") unpacked, started and closed"

#!/bin/sh
# Installs the build into a temporary prefix and checks what lands where.
# Usage: install_layout_test.sh <build dir> <icon source dir>
set -eu
build=$1
icons=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/xqinstall-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/xqplayer" ] || fail "bin/xqplayer missing or not executable"
cmp -s "$build/xqplayer" "$prefix/bin/xqplayer" || fail "bin/xqplayer is not the program built"

entry="$prefix/share/applications/xqplayer.desktop"
[ -f "$entry" ] || fail "share/applications/xqplayer.desktop missing"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
for line in 'Name=Plumtone' 'Exec=xqplayer %F' 'Icon=xqplayer' 'Type=Application'; do
  grep -qxF "$line" "$entry" || fail "desktop entry lacks '$line'"
done
for type in audio/mpeg audio/x-ms-wma audio/x-wav audio/flac audio/ogg audio/x-opus+ogg \
            audio/mp4 audio/x-mpegurl audio/x-scpls; do
  grep '^MimeType=' "$entry" | tr ';=' '\n\n' | grep -qxF "$type" || fail "desktop entry lacks $type"
done

man="$prefix/share/man/man1/xqplayer.1.gz"
cmp -s "$build/xqplayer.1.gz" "$man" || fail "share/man/man1/xqplayer.1.gz missing or different"

count=0
for source in "$icons"/xqplayer-*.png; do
  size=${source##*/xqplayer-}
  size=${size%.png}
  target="$prefix/share/icons/hicolor/${size}x${size}/apps/xqplayer.png"
  cmp -s "$source" "$target" || fail "icon ${size}x${size} missing or different"
  count=$((count + 1))
done
[ "$count" -ge 1 ] || fail "no icons in $icons"

echo "installed: program, desktop entry, manual page, $count icons"

#!/bin/sh
# Installs the build under /usr in a staging folder (stripped, as the package has it) and checks
# what lands where, the software-centre metadata with appstreamcli; then makes the Debian package
# from that tree with the project's CPack settings, checks its name, contents and relations, and
# has lintian find neither errors nor warnings in it. (`make deb` packs the same install rules; its
# pre-install build of every target is left out here, as it costs more than the rest of the test.)
# Usage: install_layout_test.sh <build dir> <icon source dir> <version>
set -eu
build=$1
icons=$2
version=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/xqinstall-XXXXXX")
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
prefix="$stage/usr"

fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null

[ -x "$prefix/bin/xqplayer" ] || fail "bin/xqplayer missing or not executable"
strip -o "$work/xqplayer" "$build/xqplayer"
cmp -s "$work/xqplayer" "$prefix/bin/xqplayer" || fail "bin/xqplayer is not the program built"
# bin/xqplayer is the launcher; the player program it starts lives in libexec.
strip -o "$work/xqplayer-program" "$build/libexec/xqplayer"
cmp -s "$work/xqplayer-program" "$prefix/libexec/xqplayer/xqplayer" ||
  fail "libexec/xqplayer/xqplayer is not the player program built"
"$prefix/bin/xqplayer" --version | grep -q "^xqplayer $version" || fail "the installed launcher does not start the player program"

entry="$prefix/share/applications/xqplayer.desktop"
[ -f "$entry" ] || fail "share/applications/xqplayer.desktop missing"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
for line in 'Name=Plumtone' 'Exec=xqplayer %F' 'Icon=xqplayer' 'Type=Application'; do
  grep -qxF "$line" "$entry" || fail "desktop entry lacks '$line'"
done
for type in audio/mpeg audio/x-ms-wma audio/x-wav audio/flac audio/ogg audio/x-opus+ogg \
            audio/mp4 audio/x-mpegurl audio/x-scpls inode/directory; do
  grep '^MimeType=' "$entry" | tr ';=' '\n\n' | grep -qxF "$type" || fail "desktop entry lacks $type"
done

man="$prefix/share/man/man1/xqplayer.1.gz"
cmp -s "$build/xqplayer.1.gz" "$man" || fail "share/man/man1/xqplayer.1.gz missing or different"
gzip -dc "$man" | grep -qxF '.B \-\-version' || fail "manual page lacks --version"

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

# The software-centre metadata: valid, and (validate-tree) with its desktop entry and icon there.
metainfo="$prefix/share/metainfo/org.plumtone.xqplayer.metainfo.xml"
[ -f "$metainfo" ] || fail "share/metainfo/org.plumtone.xqplayer.metainfo.xml missing"
appstreamcli validate --no-net "$metainfo" || fail "the metainfo file does not validate"
appstreamcli validate-tree --no-net "$stage" || fail "the installed tree does not validate"
for text in '<launchable type="desktop-id">xqplayer.desktop</launchable>' '<binary>xqplayer</binary>' \
            '<summary xml:lang="zh-CN">' '<p xml:lang="zh-CN">' '<content_rating type="oars-1.1"/>'; do
  grep -qF "$text" "$metainfo" || fail "metainfo lacks $text"
done
# A new version needs its own release entry (and changelog entry, below), written by hand.
grep -m1 '<release ' "$metainfo" | grep -qF "version=\"$version\"" ||
  fail "the metainfo's newest release is not version $version"

doc="$prefix/share/doc/xqplayer"
head -1 "$doc/copyright" | grep -qxF \
  'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
gzip -dc "$doc/changelog.gz" | head -1 | grep -q "^xqplayer ($version) " ||
  fail "the changelog's first entry is not version $version"

# The package, from the staged tree.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" \
      -D CPACK_INSTALL_CMAKE_PROJECTS= -D "CPACK_INSTALLED_DIRECTORIES=$stage;." \
      >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$work/package/xqplayer_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$work/package")"

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
(cd "$stage" && find . -type f) >"$work/staged"
while read -r path; do
  grep -qxF "$path" "$work/contents" || fail "package lacks $path"
done <"$work/staged"
outside=$(grep -v -e '^\./$' -e '^\./usr/' "$work/contents" || true)
[ -z "$outside" ] || fail "package installs outside /usr: $outside"

# Each relation must be one of the package's, whole (not a prefix of another package's name).
has() {
  dpkg-deb -f "$deb" "$1" | tr ',' '\n' | sed 's/^ *//; s/ *(.*//' | grep -qxF "$2" ||
    fail "$1 lacks $2: $(dpkg-deb -f "$deb" "$1")"
}
# From the shared libraries the program links ...
for package in libc6 libqt6widgets6 libqt6dbus6 libgstreamer1.0-0 libespeak-ng1 libspeechd2 \
               libx11-6; do
  has Depends "$package"
done
# ... and what it loads by name at run time.
for package in gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly \
               gstreamer1.0-libav espeak-ng-data fonts-wqy-microhei libcanberra0; do
  has Depends "$package"
done
has Recommends speech-dispatcher
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ "$maintainer" = "$(sed -n 's/^XQ_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")" ] ||
  fail "Maintainer '$maintainer' is not the project setting"
echo "package: $(basename "$deb"), $(wc -l <"$work/staged") files"

# What a distribution checks first. Informational tags (hardening of a debug build) are allowed.
lintian --no-cfg --display-info --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1 ||
  { cat "$work/lintian.out" >&2; fail "lintian reports errors or warnings"; }
echo "lintian: no errors, no warnings; $(grep -c '^I: ' "$work/lintian.out") informational tags"

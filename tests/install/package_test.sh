#!/bin/sh
# Builds the Debian package from the build tree and checks its name, contents and relations.
# Usage: package_test.sh <build dir> <version>
set -eu
build=$1
version=$2
out=$(mktemp -d "${TMPDIR:-/tmp}/xqdeb-XXXXXX")
trap 'rm -rf "$out"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack failed"; }
deb="$out/xqplayer_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$out")"

dpkg-deb -c "$deb" | awk '{print $6}' >"$out/contents"
for path in ./usr/bin/xqplayer ./usr/share/applications/xqplayer.desktop \
            ./usr/share/man/man1/xqplayer.1.gz ./usr/share/icons/hicolor/48x48/apps/xqplayer.png; do
  grep -qxF "$path" "$out/contents" || fail "package lacks $path"
done
outside=$(grep -v -e '^\./$' -e '^\./usr/' "$out/contents" || true)
[ -z "$outside" ] || fail "package installs outside /usr: $outside"

dpkg-deb -x "$deb" "$out/root"
cmp -s "$build/xqplayer.1.gz" "$out/root/usr/share/man/man1/xqplayer.1.gz" || fail "manual page differs"
gzip -dc "$out/root/usr/share/man/man1/xqplayer.1.gz" | grep -q -e '--version' || fail "manual page lacks --version"

# Each relation must be one of the package's, whole (not a prefix of another package's name).
has() {
  dpkg-deb -f "$deb" "$1" | tr ',' '\n' | sed 's/^ *//; s/ *(.*//' | grep -qxF "$2" ||
    fail "$1 lacks $2: $(dpkg-deb -f "$deb" "$1")"
}
# From the shared libraries the program links ...
for package in libqt6widgets6 libqt6dbus6 libgstreamer1.0-0 libespeak-ng1 libspeechd2 libx11-6 \
               libcanberra0 libc6; do
  has Depends "$package"
done
# ... and what it loads by name at run time.
for package in gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly \
               gstreamer1.0-libav espeak-ng-data fonts-wqy-microhei; do
  has Depends "$package"
done
has Recommends speech-dispatcher

echo "package: $(basename "$deb"), $(wc -l <"$out/contents") entries"

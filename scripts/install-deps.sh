#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the player.
# Skips what is already installed; runs apt as root directly, otherwise through sudo.
# With --test: only what the tests run besides (servers, desktop parts, checkers), for make test.
# With --fuzz: also clang and its libFuzzer runtime, for `make fuzz` only.
# With --bench: also the programs the side-by-side benchmark measures the player against and the
# sound server it plays through (PulseAudio with GStreamer's sink for it, cmus, mpv), for the
# benchmarks only.
set -euo pipefail

packages=(
  # build (Ninja and the mold linker keep rebuilds short)
  build-essential cmake pkg-config ninja-build mold
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  libespeak-ng-dev libspeechd-dev
  libx11-dev libxi-dev libxtst-dev
  libcanberra-dev libglib2.0-dev libtag1-dev
  # package (make deb)
  dpkg-dev file
  # run: decoders for MP3, WMA, WAV, FLAC, Ogg Vorbis and Opus (base, good) and AAC (libav),
  # speech, a CJK font
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-tools
  espeak-ng espeak-ng-data speech-dispatcher speech-dispatcher-espeak-ng
  fonts-wqy-microhei sound-theme-freedesktop
  # the bell through a desktop's sound server
  libcanberra-pulse
  # the test build: GoogleTest, Google Benchmark, Wayland's client library and KWin's protocols
  # for the key program of the Plasma test, FUSE for the slow file system of the slow-disk test
  googletest libgtest-dev libgmock-dev libbenchmark-dev libwayland-dev plasma-wayland-protocols
  libfuse3-dev
)

# What only the tests run (--test): make test installs these while the test build compiles.
if [ "${1:-}" = --test ]; then
  packages=(
    xvfb xauth xdotool x11-utils dbus dbus-x11 playerctl desktop-file-utils
    fuse3  # mounts the slow-disk test's file system
    lintian appstream  # the package's and the software-centre metadata's checks
    gnome-settings-daemon-common  # GNOME's media-keys schema, for the GNOME shortcut tests
    dconf-service dconf-gsettings-backend  # GNOME's settings store, for the same tests
    # KDE Plasma's global shortcuts for real (KWin headless, the desktop portal with KDE's back
    # end, Wayland for the toolkits)
    kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde qt6-wayland qtwayland5
    # the sound servers the player is tested on, private to each test: PulseAudio, and PipeWire
    # with WirePlumber and its PulseAudio server (never pipewire-alsa: it removes pulseaudio);
    # GStreamer's sinks for both
    pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio
    pipewire pipewire-bin wireplumber pipewire-pulse gstreamer1.0-pipewire
    # a desktop's window manager, accessibility bus and a GTK 3 program, beside which hotkeys
    # must not move the focus
    openbox at-spi2-core python3-gi gir1.2-gtk-3.0
    # stations and songs on the network: Icecast fed by ffmpeg (which also makes the HLS
    # streams), python3's plain HTTP server. Icecast's questions keep their defaults; its service
    # is not used (each test runs its own with a configuration of its own).
    icecast2 ffmpeg python3
  )
fi
if [ "${1:-}" = --fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [ "${1:-}" = --bench ]; then
  packages+=(pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio cmus mpv bsdutils procps)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

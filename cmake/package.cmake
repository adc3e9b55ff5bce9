# `cpack -G DEB` (make deb), included by the install rules: xqplayer_<version>_<arch>.deb with
# everything the install rules put under /usr. Depends: the shared libraries' packages
# (dpkg-shlibdeps) and the run-time packages the player loads by name: the GStreamer plugins that
# decode its formats, eSpeak NG's data and a CJK font for the window's texts. The maintainer and
# home page are project settings (XQ_PACKAGE_MAINTAINER, XQ_PACKAGE_HOMEPAGE, in install.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME xqplayer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Plumtone")
set(CPACK_PACKAGE_CONTACT "${XQ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music player run by keyboard and by ear")
# One string (separate arguments would be joined by ';'); with the space the control file puts
# before each, lines stay within 80 columns, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Plumtone plays MP3, WMA, WAV, FLAC, Ogg Vorbis, Opus and AAC songs, folders\n"
    "of songs and M3U, PLS and .xq playlists from one song list, shows the LRC\n"
    "lyric line of the moment, reads lyric lines and status changes aloud through\n"
    "eSpeak NG or speech-dispatcher, and answers global hotkeys.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${XQ_PACKAGE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(XQ_RUNTIME_DEPENDS
  gstreamer1.0-plugins-base   # WAV, Ogg Vorbis, Opus, playbin
  gstreamer1.0-plugins-good   # MP3, FLAC, MP4 (.m4a), the audio sinks
  gstreamer1.0-plugins-ugly   # the ASF container of WMA
  gstreamer1.0-libav          # WMA and AAC decoders
  espeak-ng-data
  fonts-wqy-microhei
  libcanberra0)               # the bell: loaded by name when it first rings
list(JOIN XQ_RUNTIME_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# libcanberra-pulse: the bell through the sound server rather than ALSA streams of its own.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "speech-dispatcher, speech-dispatcher-espeak-ng, sound-theme-freedesktop, libcanberra-pulse")

include(CPack)

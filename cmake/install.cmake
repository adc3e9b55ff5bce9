# Install rules: the program, its desktop entry, its software-centre metadata (AppStream), its
# manual page, its icon set in the hicolor theme and the package's documents (copyright, changelog),
# so that `cmake --install <build> --prefix <prefix>` lays out a desktop installation under <prefix>.
include(GNUInstallDirs)
set(XQ_TOP_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

# Who answers for the package, and where the project lives: the package's Maintainer and Homepage,
# the changelog's signature and the metadata's home page.
set(XQ_PACKAGE_MAINTAINER "Plumtone developers <dev@plumtone.org>"
    CACHE STRING "The package maintainer, as \"Name <address>\"")
set(XQ_PACKAGE_HOMEPAGE "https://plumtone.org/" CACHE STRING "The project's home page")

install(TARGETS xqplayer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS xqplayer_program RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/xqplayer)
install(FILES ${XQ_TOP_DIR}/data/xqplayer.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The manual page is installed compressed, as Debian's manual pages are.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/xqplayer.1.gz
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${XQ_TOP_DIR}/data/xqplayer.1 ${CMAKE_BINARY_DIR}/xqplayer.1.gz
  DEPENDS ${XQ_TOP_DIR}/data/xqplayer.1 VERBATIM)
add_custom_target(xq_manual_page ALL DEPENDS ${CMAKE_BINARY_DIR}/xqplayer.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/xqplayer.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Software centres list the player from this file; its id is reverse-DNS, as AppStream asks, and it
# names the desktop entry it launches. Its releases, like the changelog's entries, are written by
# hand with each new version (the install test holds both to the project's version).
configure_file(${XQ_TOP_DIR}/data/org.plumtone.xqplayer.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/org.plumtone.xqplayer.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/org.plumtone.xqplayer.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The package's documents where Debian keeps them: the copyright in its machine-readable format and
# the changelog, compressed without a time stamp so the package builds the same each time. The
# project makes its package itself (a native package, version without a Debian revision), so the
# changelog is changelog.gz, not changelog.Debian.gz.
configure_file(${XQ_TOP_DIR}/data/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${CMAKE_BINARY_DIR}/changelog ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
add_custom_target(xq_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${XQ_TOP_DIR}/data/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xqplayer)

# src/res/icons/xqplayer-<size>.png becomes icons/hicolor/<size>x<size>/apps/xqplayer.png.
file(GLOB XQ_ICON_FILES ${XQ_SRC_ROOT}/res/icons/xqplayer-*.png)
foreach(icon IN LISTS XQ_ICON_FILES)
  get_filename_component(name ${icon} NAME_WE)
  string(REGEX REPLACE "^xqplayer-" "" size ${name})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME xqplayer.png)
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)

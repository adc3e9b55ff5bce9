# Install rules: the program, its desktop entry, its manual page and its icon set in the hicolor theme, so that
# `cmake --install <build> --prefix <prefix>` lays out a desktop installation under <prefix>.
include(GNUInstallDirs)
set(XQ_TOP_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

install(TARGETS xqplayer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${XQ_TOP_DIR}/data/xqplayer.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The manual page is installed compressed, as Debian's manual pages are.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/xqplayer.1.gz
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${XQ_TOP_DIR}/data/xqplayer.1 ${CMAKE_BINARY_DIR}/xqplayer.1.gz
  DEPENDS ${XQ_TOP_DIR}/data/xqplayer.1 VERBATIM)
add_custom_target(xq_manual_page ALL DEPENDS ${CMAKE_BINARY_DIR}/xqplayer.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/xqplayer.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# src/res/icons/xqplayer-<size>.png becomes icons/hicolor/<size>x<size>/apps/xqplayer.png.
file(GLOB XQ_ICON_FILES ${XQ_SRC_ROOT}/res/icons/xqplayer-*.png)
foreach(icon IN LISTS XQ_ICON_FILES)
  get_filename_component(name ${icon} NAME_WE)
  string(REGEX REPLACE "^xqplayer-" "" size ${name})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME xqplayer.png)
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)

# Install rules: the program, its desktop entry and its icon set in the hicolor theme, so that
# `cmake --install <build> --prefix <prefix>` lays out a desktop installation under <prefix>.
include(GNUInstallDirs)
set(XQ_TOP_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

install(TARGETS xqplayer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${XQ_TOP_DIR}/data/xqplayer.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# src/res/icons/xqplayer-<size>.png becomes icons/hicolor/<size>x<size>/apps/xqplayer.png.
file(GLOB XQ_ICON_FILES ${XQ_SRC_ROOT}/res/icons/xqplayer-*.png)
foreach(icon IN LISTS XQ_ICON_FILES)
  get_filename_component(name ${icon} NAME_WE)
  string(REGEX REPLACE "^xqplayer-" "" size ${name})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME xqplayer.png)
endforeach()

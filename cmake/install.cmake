# Install rules: the program, its desktop entry and its icon set in the hicolor theme, so that
# `cmake --install <build> --prefix <prefix>` lays out a desktop installation under <prefix>.
include(GNUInstallDirs)
set(XQ_TOP_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

if(TARGET xqplayer)
  install(TARGETS xqplayer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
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

if(XQ_BUILD_TESTS)
  # The layout an install into a temporary prefix gives.
  add_subdirectory(${XQ_TOP_DIR}/tests/install ${CMAKE_BINARY_DIR}/tests/install)
  # The media-player interface tests, unless the test tree has added them itself.
  if(NOT TARGET platform_mpris_service_test AND EXISTS ${XQ_TOP_DIR}/tests/platform/mpris/CMakeLists.txt)
    # xq_add_test reads the leak suppressions from the test tree's scope.
    get_directory_property(XQ_LSAN_SUPPRESSIONS DIRECTORY ${XQ_TOP_DIR}/tests
                           DEFINITION XQ_LSAN_SUPPRESSIONS)
    add_subdirectory(${XQ_TOP_DIR}/tests/platform/mpris ${CMAKE_BINARY_DIR}/tests/platform/mpris)
  endif()
endif()

# Installing on Linux (program, desktop entry, icon, autostart entry) and the Debian package.
include(GNUInstallDirs)

add_executable(tindrell_ico2png ${CMAKE_SOURCE_DIR}/tools/ico2png.cpp)
target_link_libraries(tindrell_ico2png PRIVATE Qt6::Gui)
set_target_properties(tindrell_ico2png PROPERTIES OUTPUT_NAME ico2png RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(TINDRELL_PNG ${CMAKE_BINARY_DIR}/res/tindrell.png)
add_custom_command(OUTPUT ${TINDRELL_PNG}
  COMMAND tindrell_ico2png ${CMAKE_BINARY_DIR}/res/idle.ico ${TINDRELL_PNG}
  DEPENDS tindrell_ico2png ${CMAKE_BINARY_DIR}/res/idle.ico
  COMMENT "The desktop entry's icon" VERBATIM)
add_custom_target(tindrell_png ALL DEPENDS ${TINDRELL_PNG})

install(TARGETS tindrell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/res/tindrell.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The same entry, for users to copy into ~/.config/autostart.
install(FILES ${CMAKE_SOURCE_DIR}/res/tindrell.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/tindrell/autostart)
install(FILES ${TINDRELL_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/16x16/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tindrell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tindrell maintainers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mail watcher for the notification area")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its Wayland platform plugin at run time, so the library scan cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Installing on Linux (program, desktop entry, icons, man page, autostart entry) and the Debian package.
include(GNUInstallDirs)

# The desktop entry's icons: the idle face scaled by whole factors into the hicolor sizes.
add_executable(tindrell_ico2png ${CMAKE_SOURCE_DIR}/tools/ico2png.cpp)
target_link_libraries(tindrell_ico2png PRIVATE Qt6::Gui)
set_target_properties(tindrell_ico2png PROPERTIES OUTPUT_NAME ico2png RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(TINDRELL_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TINDRELL_PNGS)
foreach(size ${TINDRELL_ICON_SIZES})
  set(png ${CMAKE_BINARY_DIR}/res/icons/${size}x${size}/tindrell.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/res/icons/${size}x${size}
    COMMAND tindrell_ico2png ${CMAKE_BINARY_DIR}/res/idle.ico ${png} ${size}
    DEPENDS tindrell_ico2png ${CMAKE_BINARY_DIR}/res/idle.ico
    COMMENT "The desktop entry's icon at ${size} px" VERBATIM)
  list(APPEND TINDRELL_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The man page and the changelog, compressed as Debian wants them: best, without name or time stamp.
set(TINDRELL_MAN ${CMAKE_BINARY_DIR}/packaging/tindrell.1.gz)
set(TINDRELL_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${TINDRELL_MAN} ${TINDRELL_CHANGELOG}
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\" && gzip -9n < \"$2\" > \"$3\""
          ${CMAKE_SOURCE_DIR}/docs/tindrell.1 ${TINDRELL_MAN} ${CMAKE_SOURCE_DIR}/packaging/changelog ${TINDRELL_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/tindrell.1 ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the man page and the changelog" VERBATIM)
add_custom_target(tindrell_install_files ALL DEPENDS ${TINDRELL_PNGS} ${TINDRELL_MAN} ${TINDRELL_CHANGELOG})

# The copyright file in Debian's machine-readable form, its licence text taken from LICENSE.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE license_lines)
list(FILTER license_lines EXCLUDE REGEX "^(MIT License|Copyright .*)$")
set(license_text "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    string(APPEND license_text "\n .")
  else()
    string(APPEND license_text "\n ${line}")
  endif()
endforeach()
string(REGEX REPLACE "^(\n \\.)*\n " "" license_text "${license_text}")
set(TINDRELL_COPYRIGHT ${CMAKE_BINARY_DIR}/packaging/copyright)
file(CONFIGURE OUTPUT ${TINDRELL_COPYRIGHT} CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tindrell

Files: *
Copyright: 2026 The Tindrell authors
License: Expat

License: Expat
 ${license_text}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)

install(TARGETS tindrell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/res/tindrell.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The same entry, for users to copy into ~/.config/autostart.
install(FILES ${CMAKE_SOURCE_DIR}/res/tindrell.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/tindrell/autostart)
install(FILES ${TINDRELL_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TINDRELL_CHANGELOG} ${TINDRELL_COPYRIGHT} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tindrell)

# The compiler's ident: Debian's own strip removes it, CMake's does not.
add_custom_command(TARGET tindrell POST_BUILD COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:tindrell>
                   VERBATIM)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tindrell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tindrell maintainers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mail watcher for the notification area")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Every few minutes Tindrell opens a POP3 session to the user's mail server,
logs in, asks how many messages wait and leaves again without reading or
deleting anything. A face in the notification area tells the result:
smiling when mail waits, frowning when none does, red on an error, green
while checking; its tip gives the time of the check and the count.

On mail, or only on new mail, it can play a sound and open a program,
document or link. Errors can be shown in message boxes or kept quiet, and
an activity log can be kept. Without a display or a notification area it
runs in console mode, one line per event on standard output.")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its Wayland platform plugin at run time, so the library scan cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")
# Documents and links open through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Undoes `cmake --install` from this build: its files, then the folders that left empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DPROGRAM=${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:tindrell> -P ${CMAKE_SOURCE_DIR}/tools/uninstall.cmake
  VERBATIM)

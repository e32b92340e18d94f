# Debian's hardening flags, as dpkg-buildflags gives them to a package build with hardening=+all
# (fortify, stack protector, format checks, relro, bindnow), for every build but Debug and the
# sanitizer and fuzz builds, whose instrumentation fortify would get in the way of.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR TINDRELL_SANITIZE OR TINDRELL_FUZZ)
  return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found (package dpkg-dev): building without Debian's hardening flags")
  return()
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${DPKG_BUILDFLAGS} --get ${kind}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # Optimisation and debug information are the build type's; the prefix map names the folder
  # dpkg-buildflags ran in, not the sources.
  list(FILTER flags EXCLUDE REGEX "^-O|^-g$|^-ffile-prefix-map=")
  if(kind STREQUAL "LDFLAGS")
    add_link_options(${flags})
  else()
    add_compile_options(${flags})
  endif()
endforeach()

# The Linux build's resources: the host tools (tools/icongen, tools/rcc), the tray
# faces generated from res/icons/*.txt into ${CMAKE_BINARY_DIR}/res, and the
# tables compiled from res/tindrell.rc into the library tindrell_resources.
# The tools land in ${CMAKE_BINARY_DIR}/tools, where the tests run rcc.

add_executable(tindrell_icongen ${CMAKE_SOURCE_DIR}/tools/icongen.cpp)
add_executable(tindrell_rcc ${CMAKE_SOURCE_DIR}/tools/rcc.cpp)
set_target_properties(tindrell_icongen PROPERTIES OUTPUT_NAME icongen
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set_target_properties(tindrell_rcc PROPERTIES OUTPUT_NAME rcc
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(TINDRELL_RES_DIR ${CMAKE_SOURCE_DIR}/res)
set(TINDRELL_RES_BINARY_DIR ${CMAKE_BINARY_DIR}/res)
file(MAKE_DIRECTORY ${TINDRELL_RES_BINARY_DIR})

# One .ico per face; tindrell.rc names them, found through the include path.
set(TINDRELL_ICON_FILES)
foreach(face idle checking mail nomail error)
  set(ico ${TINDRELL_RES_BINARY_DIR}/${face}.ico)
  add_custom_command(
    OUTPUT ${ico}
    COMMAND tindrell_icongen ${TINDRELL_RES_DIR}/icons/${face}.txt ${ico}
    DEPENDS tindrell_icongen ${TINDRELL_RES_DIR}/icons/${face}.txt
    COMMENT "Drawing the ${face} face"
    VERBATIM)
  list(APPEND TINDRELL_ICON_FILES ${ico})
endforeach()

# <windows.h> is, for rcc, the layer's declaration headers.
file(GLOB TINDRELL_DECL_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/decl/*.h)
set(TINDRELL_RC_OUTPUT ${TINDRELL_RES_BINARY_DIR}/tindrell_rc.cpp)
add_custom_command(
  OUTPUT ${TINDRELL_RC_OUTPUT}
  COMMAND tindrell_rcc --windows-h ${CMAKE_SOURCE_DIR}/platform/decl
          -I ${TINDRELL_RES_DIR} -I ${TINDRELL_RES_BINARY_DIR}
          --depfile ${TINDRELL_RC_OUTPUT}.d -o ${TINDRELL_RC_OUTPUT} ${TINDRELL_RES_DIR}/tindrell.rc
  DEPENDS tindrell_rcc ${TINDRELL_RES_DIR}/tindrell.rc ${TINDRELL_RES_DIR}/resource.h
          ${TINDRELL_DECL_HEADERS} ${TINDRELL_ICON_FILES}
  DEPFILE ${TINDRELL_RC_OUTPUT}.d
  COMMENT "Compiling tindrell.rc"
  VERBATIM)

add_library(tindrell_resources STATIC ${TINDRELL_RC_OUTPUT})
target_include_directories(tindrell_resources
  PRIVATE ${CMAKE_SOURCE_DIR}/platform
  PUBLIC ${TINDRELL_RES_DIR})

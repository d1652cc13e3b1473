# Dependencies of the Windows cross build (toolchains/mingw-w64-x86_64.cmake). The host's
# /usr/include never enters this build:
# - nlohmann-json and fmt are header-only: only their own folders are exposed, through
#   symbolic links in the build tree (fmt in its header-only form);
# - GoogleTest is compiled for Windows from Debian's `googletest` source package;
# - Qt (as DLLs), curl (static, with Schannel) and cpp-httplib's header (for the stand-in
#   service the tests run in-process) are built from Debian's source packages by
#   scripts/windows-deps into a cache outside the repo;
# - libsodium and libsecret are not used on Windows (the data-protection API seals the token).
if(ZORVELIN_BUILD_BENCH)
  message(FATAL_ERROR "ZORVELIN_BUILD_BENCH: Google Benchmark is not part of the Windows cross "
                      "build; use the `windows` preset, which turns it off")
endif()

find_package(Threads REQUIRED)

set(ZORVELIN_HOST_INCLUDE /usr/include CACHE PATH "Where Debian's header-only libraries live")
set(_headers ${CMAKE_BINARY_DIR}/cross-headers)
file(MAKE_DIRECTORY ${_headers})
foreach(_lib nlohmann fmt)
  if(NOT IS_DIRECTORY ${ZORVELIN_HOST_INCLUDE}/${_lib})
    message(FATAL_ERROR "${ZORVELIN_HOST_INCLUDE}/${_lib} is missing: run scripts/bootstrap")
  endif()
  file(CREATE_LINK ${ZORVELIN_HOST_INCLUDE}/${_lib} ${_headers}/${_lib} SYMBOLIC)
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${_headers})

add_library(fmt::fmt-header-only INTERFACE IMPORTED GLOBAL)
target_include_directories(fmt::fmt-header-only INTERFACE ${_headers})
target_compile_definitions(fmt::fmt-header-only INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt ALIAS fmt::fmt-header-only)

if(ZORVELIN_BUILD_TESTS)
  set(ZORVELIN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "Debian's googletest sources")
  if(NOT EXISTS ${ZORVELIN_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "${ZORVELIN_GOOGLETEST_SOURCE} is missing: run scripts/bootstrap")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ZORVELIN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                   SYSTEM)
endif()

if(NOT ZORVELIN_BUILD_NETWORK AND NOT ZORVELIN_BUILD_UI)
  return()
endif()

# The libraries scripts/windows-deps built; it names their folders.
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-deps --print
                OUTPUT_VARIABLE _deps COMMAND_ERROR_IS_FATAL ANY)
set(_needed curl)
if(ZORVELIN_BUILD_TESTS)
  list(APPEND _needed httplib)
endif()
if(ZORVELIN_BUILD_UI)
  list(APPEND _needed qt)
endif()
foreach(_lib qt curl httplib)
  string(REGEX MATCH "${_lib}=([^\n]*)" _line "${_deps}")
  set(ZORVELIN_WINDOWS_${_lib} ${CMAKE_MATCH_1})
  if(_lib IN_LIST _needed AND NOT EXISTS ${CMAKE_MATCH_1}/.complete)
    message(FATAL_ERROR "${CMAKE_MATCH_1} is not built: run scripts/windows-deps "
                        "(about 40 minutes the first time)")
  endif()
endforeach()
list(PREPEND CMAKE_FIND_ROOT_PATH ${ZORVELIN_WINDOWS_qt} ${ZORVELIN_WINDOWS_curl})

find_package(CURL CONFIG REQUIRED PATHS ${ZORVELIN_WINDOWS_curl}/lib/cmake/CURL NO_DEFAULT_PATH)

if(ZORVELIN_BUILD_TESTS)
  add_library(httplib::httplib INTERFACE IMPORTED GLOBAL)
  target_include_directories(httplib::httplib INTERFACE ${ZORVELIN_WINDOWS_httplib}/include)
  target_link_libraries(httplib::httplib INTERFACE ws2_32)
endif()

if(ZORVELIN_BUILD_UI)
  # Qt's tools (moc, rcc, uic) are Debian's own of the same version.
  set(QT_HOST_PATH /usr CACHE PATH "Where the host's Qt tools live")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Their CMake files")
  list(PREPEND CMAKE_PREFIX_PATH ${ZORVELIN_WINDOWS_qt}/lib/cmake)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Network Test)
  include(${CMAKE_CURRENT_LIST_DIR}/MingwRuntime.cmake)
endif()

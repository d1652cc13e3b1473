# Dependencies of the Windows cross build (toolchains/mingw-w64-x86_64.cmake), from Debian's
# packages but without the host's /usr/include on the include path:
# - nlohmann-json and fmt are header-only: only their own folders are exposed, through
#   symbolic links in the build tree (fmt in its header-only form);
# - GoogleTest is compiled for Windows from Debian's `googletest` source package;
# - libsodium, libsecret and libcurl are not used on Windows (the data-protection API seals
#   the token; the service client and the desktop shell are not part of this build).
foreach(_opt ZORVELIN_BUILD_UI ZORVELIN_BUILD_NETWORK ZORVELIN_BUILD_BENCH ZORVELIN_BUILD_TOOLS)
  if(${_opt})
    message(FATAL_ERROR "${_opt} needs libraries that the Windows cross build does not have: "
                        "use the `windows` preset, which turns it off")
  endif()
endforeach()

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

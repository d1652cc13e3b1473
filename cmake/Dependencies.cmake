# Everything comes from Debian's packages (scripts/bootstrap installs them).
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # The Windows cross build (`windows` preset) finds its few dependencies its own way.
  include(${CMAKE_CURRENT_LIST_DIR}/toolchains/MingwDependencies.cmake)
  return()
endif()

find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)

if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
endif()

if(ZORVELIN_BUILD_NETWORK)
  find_package(CURL REQUIRED)
endif()

if(ZORVELIN_BUILD_UI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Network Test)
endif()

if(ZORVELIN_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

if(ZORVELIN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# cpp-httplib (the stand-in service) is found by tools/ardvik-stub through pkg-config; a
# native Windows build takes vcpkg's package.
if(WIN32 AND ZORVELIN_BUILD_TESTS)
  find_package(httplib CONFIG REQUIRED)
endif()

# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, so std::thread
# and the standard locks work). Programs are linked statically (zorvelin_own_target adds
# -static), so test programs need no DLLs next to them and run under Wine as they would on a
# bare Windows machine; only programs that use Qt's DLLs share the C++ runtime DLLs with them
# (MingwRuntime.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

# Only the cross sysroot is searched for libraries and headers; the host's /usr/include
# never enters the build. Programs (code generators) still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)


# CTest runs the test programs (and the test listing) through Wine.
find_program(ZORVELIN_WINE NAMES wine NO_CMAKE_FIND_ROOT_PATH)
if(ZORVELIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZORVELIN_WINE})
endif()

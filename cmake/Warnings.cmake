# Warnings, as errors: our code builds warning-free in every leg (g++ and clang, Linux and
# mingw-w64, Debug and -O3). Third-party headers come through imported targets, whose include
# folders are system folders, so only our own code is held to this. ZORVELIN_WERROR=OFF keeps
# the warnings but lets a build with a newer compiler go on.
option(ZORVELIN_WERROR "Treat warnings in our own code as errors" ON)

function(zorvelin_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${ZORVELIN_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter
      $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> $<$<BOOL:${ZORVELIN_WERROR}>:-Werror>)
  endif()
endfunction()

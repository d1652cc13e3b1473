# What every library and program built from our own code gets: the warnings of Warnings.cmake
# and, in the mingw-w64 build, a statically linked C and C++ runtime, except for programs that
# use Qt's DLLs (toolchains/MingwRuntime.cmake), which share the runtime DLLs Qt was built with.
include(${CMAKE_CURRENT_LIST_DIR}/Warnings.cmake)

function(zorvelin_own_target target)
  zorvelin_warnings(${target})
  if(WIN32 AND NOT MSVC)
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE
        $<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZORVELIN_SHARED_RUNTIME>>>:-static>)
    endif()
  endif()
endfunction()

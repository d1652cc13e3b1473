# What a Windows program that uses Qt needs beside it: Qt's DLLs and plugins (Qt ships as
# DLLs, so a rider can replace them, as its LGPL licence asks) and the mingw-w64 C++ runtime
# DLLs that Qt was built with. The program's folder looks like this:
#   zorvelin.exe  Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll
#   libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
#   platforms/qwindows.dll  styles/qwindowsvistastyle.dll
# ZORVELIN_QT_RUNTIME is that set; ZORVELIN_QT_TEST_RUNTIME adds Qt's test library and the
# offscreen platform for the widget tests.

function(_zorvelin_runtime_dll name out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "the mingw-w64 runtime DLL ${name} was not found")
  endif()
  set(${out} ${path} PARENT_SCOPE)
endfunction()

set(_qt ${ZORVELIN_WINDOWS_qt})
set(ZORVELIN_QT_RUNTIME "")
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  _zorvelin_runtime_dll(${_dll} _path)
  list(APPEND ZORVELIN_QT_RUNTIME ${_path})
endforeach()
foreach(_module Core Gui Widgets Network)
  list(APPEND ZORVELIN_QT_RUNTIME ${_qt}/bin/Qt6${_module}.dll)
endforeach()
set(ZORVELIN_QT_PLUGINS ${_qt}/plugins/platforms/qwindows.dll
                        ${_qt}/plugins/styles/qwindowsvistastyle.dll)
set(ZORVELIN_QT_TEST_RUNTIME ${_qt}/bin/Qt6Test.dll)
set(ZORVELIN_QT_TEST_PLUGINS ${_qt}/plugins/platforms/qoffscreen.dll)
foreach(_file IN LISTS ZORVELIN_QT_RUNTIME ZORVELIN_QT_PLUGINS ZORVELIN_QT_TEST_RUNTIME
              ZORVELIN_QT_TEST_PLUGINS)
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR "${_file} is missing: run scripts/windows-deps again")
  endif()
endforeach()

# Marks `target` as a program that uses Qt's DLLs and copies what it needs beside it after
# each link. TESTS: also Qt's test library and the offscreen platform.
function(zorvelin_qt_runtime target)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES ZORVELIN_SHARED_RUNTIME ON)
  set(dlls ${ZORVELIN_QT_RUNTIME})
  set(plugins ${ZORVELIN_QT_PLUGINS})
  if(ARG_TESTS)
    list(APPEND dlls ${ZORVELIN_QT_TEST_RUNTIME})
    list(APPEND plugins ${ZORVELIN_QT_TEST_PLUGINS})
  endif()
  set(commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dlls} $<TARGET_FILE_DIR:${target}>)
  foreach(plugin IN LISTS plugins)
    get_filename_component(kind ${plugin} DIRECTORY)
    get_filename_component(kind ${kind} NAME)
    list(APPEND commands
         COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/${kind}
         COMMAND ${CMAKE_COMMAND} -E copy_if_different ${plugin}
                 $<TARGET_FILE_DIR:${target}>/${kind})
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD ${commands} VERBATIM)
endfunction()

# The program's folder in an installation (scripts/package-windows): the DLLs and plugins, and
# in `licenses` the licence texts and copyright notices of what ships beside the program,
# from Debian's packages of the same sources.
function(zorvelin_qt_runtime_install)
  install(FILES ${ZORVELIN_QT_RUNTIME} DESTINATION .)
  foreach(plugin IN LISTS ZORVELIN_QT_PLUGINS)
    get_filename_component(kind ${plugin} DIRECTORY)
    get_filename_component(kind ${kind} NAME)
    install(FILES ${plugin} DESTINATION ${kind})
  endforeach()
  set(notices
    "/usr/share/doc/libqt6core6/copyright=Qt-copyright.txt"
    "/usr/share/common-licenses/LGPL-3=LGPL-3.txt"
    "/usr/share/common-licenses/GPL-3=GPL-3.txt"
    "/usr/share/doc/libcurl4/copyright=curl-copyright.txt"
    "/usr/share/doc/mingw-w64-common/copyright=mingw-w64-runtime-copyright.txt"
    "/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright=gcc-runtime-copyright.txt")
  foreach(notice IN LISTS notices)
    string(REPLACE "=" ";" pair ${notice})
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(NOT EXISTS ${from})
      message(FATAL_ERROR "${from} is missing: run scripts/bootstrap")
    endif()
    install(FILES ${from} DESTINATION licenses RENAME ${to})
  endforeach()
  # Which Debian source packages the libraries were built from (scripts/windows-deps notes it).
  foreach(lib qt curl)
    file(STRINGS ${ZORVELIN_WINDOWS_${lib}}/debian-source dsc LIMIT_COUNT 1)
    string(REGEX REPLACE "\\.dsc$" "" dsc "${dsc}")
    string(TOUPPER ${lib} LIB)
    set(ZORVELIN_${LIB}_SOURCE ${dsc})
    string(REGEX REPLACE "^[^_]*_([0-9.]+).*" "\\1" ZORVELIN_${LIB}_VERSION "${dsc}")
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/src/windows/third-party.txt.in
                 ${CMAKE_BINARY_DIR}/third-party.txt @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/third-party.txt DESTINATION licenses RENAME README.txt)
endfunction()

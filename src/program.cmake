# The program `zorvelin`, and for the end-to-end tests a copy of it whose service origin can
# be pointed at the stand-in service (only that copy reads it from its environment).
if(WIN32)
  # Icon, version information and manifest in the executable's resources.
  set(ZORVELIN_ICON_PNG ${CMAKE_CURRENT_SOURCE_DIR}/ui/resources/icon.png)
  file(SIZE ${ZORVELIN_ICON_PNG} ZORVELIN_ICON_SIZE)
  set(ZORVELIN_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/windows/program.manifest)
  set(ZORVELIN_BUILD_NUMBER 1)
  configure_file(windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/program.rc @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/program.rc PROPERTIES
    OBJECT_DEPENDS "${ZORVELIN_ICON_PNG};${ZORVELIN_MANIFEST}")
endif()

function(zorvelin_program name)
  add_executable(${name} WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${name} PRIVATE zorvelin::ui zorvelin::startup)
  target_compile_definitions(${name} PRIVATE ZORVELIN_API_ORIGIN="${ZORVELIN_API_ORIGIN}")
  zorvelin_own_target(${name})
  if(TARGET zorvelin-keyring)
    add_dependencies(${name} zorvelin-keyring)  # it asks the keyring through that helper
  endif()
  if(WIN32)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/program.rc)
  endif()
  if(COMMAND zorvelin_qt_runtime)  # the mingw-w64 cross build
    zorvelin_qt_runtime(${name})
  endif()
endfunction()

zorvelin_program(zorvelin)
if(ZORVELIN_BUILD_TESTS)
  zorvelin_program(zorvelin-test-origin)
  target_compile_definitions(zorvelin-test-origin PRIVATE ZORVELIN_TEST_ORIGIN=1)
endif()

if(COMMAND zorvelin_qt_runtime_install)
  # The program's folder, as the setup program and the portable zip hold it; with NSIS at
  # hand, every build makes both (scripts/package-windows) once the program has changed.
  install(TARGETS zorvelin RUNTIME DESTINATION .)
  zorvelin_qt_runtime_install()
  find_program(ZORVELIN_MAKENSIS makensis)
  if(ZORVELIN_MAKENSIS)
    set(_setup ${CMAKE_BINARY_DIR}/package/zorvelin-setup.exe)
    add_custom_command(OUTPUT ${_setup}
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/package-windows ${CMAKE_BINARY_DIR}
      DEPENDS zorvelin ${PROJECT_SOURCE_DIR}/scripts/package-windows
              ${PROJECT_SOURCE_DIR}/packaging/windows/zorvelin.nsi
              ${PROJECT_SOURCE_DIR}/src/windows/third-party.txt.in
      COMMENT "Making the setup program and the zip" VERBATIM)
    add_custom_target(windows-package ALL DEPENDS ${_setup})
  endif()
endif()

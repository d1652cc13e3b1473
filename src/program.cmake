# The program `zorvelin`, and for the end-to-end tests a copy of it whose service origin can
# be pointed at the stand-in service (only that copy reads it from its environment).
function(zorvelin_program name)
  add_executable(${name} WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${name} PRIVATE zorvelin::ui zorvelin::startup)
  target_compile_definitions(${name} PRIVATE ZORVELIN_API_ORIGIN="${ZORVELIN_API_ORIGIN}")
  zorvelin_warnings(${name})
endfunction()

zorvelin_program(zorvelin)
if(ZORVELIN_BUILD_TESTS)
  zorvelin_program(zorvelin-test-origin)
  target_compile_definitions(zorvelin-test-origin PRIVATE ZORVELIN_TEST_ORIGIN=1)
endif()

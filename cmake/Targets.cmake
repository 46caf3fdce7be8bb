# fl_library(name SOURCES... [LIBS ...]): a back-end folder's static library. Sources include
# headers as "folder/file.hpp" from desktop/src.
function(fl_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/desktop/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE fl_warnings)
endfunction()

# fl_test(name SOURCES... [LIBS ...]): one GoogleTest binary, registered with CTest.
function(fl_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main fl_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# Standalone Asio with C++20 coroutines, shared by everything that runs on the async runtime.
add_library(fl_asio INTERFACE)
target_compile_definitions(fl_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(fl_asio INTERFACE Threads::Threads)

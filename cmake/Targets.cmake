# fl_library(name SOURCES... [LIBS ...]): a back-end folder's static library. Sources include
# headers as "folder/file.hpp" from desktop/src.
function(fl_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/desktop/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE fl_warnings)
endfunction()

# Where the test service fixture (testkit/CMakeLists.txt) writes its ports.
set(FL_TEST_SERVICE_STATE ${PROJECT_BINARY_DIR}/testkit/service/state.json)

# fl_test(name SOURCES... [LIBS ...] [NEEDS_SERVICE]): one GoogleTest binary, registered with
# CTest. NEEDS_SERVICE runs its tests inside the test service fixture, with FL_TEST_SERVICE
# naming the file that holds the service's ports.
function(fl_test name)
  cmake_parse_arguments(ARG "NEEDS_SERVICE" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main fl_warnings)
  # Shared test helpers ("support/temp_folder.hpp", ...) for every suite of the project.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/desktop/tests)
  set(properties)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_NEEDS_SERVICE)
    list(APPEND properties FIXTURES_REQUIRED testkit_service ENVIRONMENT "FL_TEST_SERVICE=${FL_TEST_SERVICE_STATE}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ${properties})
endfunction()

# Standalone Asio with C++20 coroutines, shared by everything that runs on the async runtime.
add_library(fl_asio INTERFACE)
# Asio decides whether to use aligned_alloc from a libstdc++ macro that only a standard header
# defines; where asio.hpp came first in a file it decided otherwise, so one file's frames were
# allocated with aligned_alloc and freed by another file's operator delete. Deciding once for
# every file of the project, whatever target it belongs to, gives them all the same pair.
add_compile_definitions(ASIO_HAS_STD_ALIGNED_ALLOC=1)
target_compile_definitions(fl_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(fl_asio INTERFACE Threads::Threads)

# fl_embed_scripts(VAR FUNCTION name DIR folder COMMENT text): compiles every .js file of a
# folder into a generated source with a function of that name (fl_embed_files, built in
# desktop/src/config), and sets VAR to that source.
function(fl_embed_scripts var)
  cmake_parse_arguments(ARG "" "FUNCTION;DIR;COMMENT" "" ${ARGN})
  file(GLOB scripts CONFIGURE_DEPENDS ${ARG_DIR}/*.js)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/generated/${ARG_FUNCTION}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND fl_embed_files --plain --function ${ARG_FUNCTION} --out ${source} ${ARG_DIR} .js
    DEPENDS fl_embed_files ${scripts}
    COMMENT "${ARG_COMMENT}")
  set(${var} ${source} PARENT_SCOPE)
endfunction()

# fl_place_finder_helper(target): keeps a copy of libFerryLaneFinder beside a program that starts
# the Finder drive (defined in the current folder), where the binding's last candidate finds it.
function(fl_place_finder_helper target)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/${CMAKE_SHARED_LIBRARY_PREFIX}FerryLaneFinder${CMAKE_SHARED_LIBRARY_SUFFIX})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:FerryLaneFinder> ${copy}
    DEPENDS FerryLaneFinder
    COMMENT "Placing the Finder domain library beside ${target}")
  add_custom_target(${target}_finder_helper DEPENDS ${copy})
  add_dependencies(${target} ${target}_finder_helper)
endfunction()

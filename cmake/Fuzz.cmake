# libFuzzer targets, built only in the "fuzz" preset (clang 16 with libc++, whose <expected>
# clang can compile; GCC 12's libstdc++ <expected> needs concepts clang 16 lacks).
#
# A folder declares its targets in a file named fuzz.cmake beside its tests:
#   fl_fuzz_target(NAME http_head ENTRY fuzz_http_head.cpp SOURCES ../../src/bridge/http_head.cpp)
# (paths relative to the fuzz.cmake file; seeds may sit in corpus/<name>/ beside it)
# Only the listed sources are compiled (no project library is linked, as those are built for
# libstdc++), with {fmt} header-only. Each target becomes a CTest test labelled "fuzz" that
# runs for FL_FUZZ_SECONDS seconds (read when the test runs; 20 by default).
set(FL_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -stdlib=libc++)
find_library(FL_LIBSTDCXX NAMES libstdc++.so.6 stdc++ REQUIRED)

function(fl_fuzz_target)
  cmake_parse_arguments(ARG "" "NAME;ENTRY" "SOURCES;DEFINITIONS" ${ARGN})
  set(target fuzz_${ARG_NAME})
  set(here ${CMAKE_CURRENT_LIST_DIR})
  set(files ${ARG_ENTRY} ${ARG_SOURCES})
  list(TRANSFORM files PREPEND ${here}/)
  add_executable(${target} ${files})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/desktop/src ${PROJECT_BINARY_DIR}/generated)
  add_dependencies(${target} fl_settings_header)
  target_compile_definitions(${target} PRIVATE FMT_HEADER_ONLY ${ARG_DEFINITIONS})
  target_compile_options(${target} PRIVATE ${FL_FUZZ_FLAGS} -g -O1)
  # libFuzzer's own runtime is built against libstdc++; our code uses libc++.
  target_link_options(${target} PRIVATE ${FL_FUZZ_FLAGS})
  target_link_libraries(${target} PRIVATE c++ c++abi ${FL_LIBSTDCXX})
  set(corpus ${PROJECT_BINARY_DIR}/fuzz/${target}-corpus)
  set(seeds ${here}/corpus/${ARG_NAME})
  file(MAKE_DIRECTORY ${corpus})
  set(seed_arg)
  if(EXISTS ${seeds})
    set(seed_arg ${seeds})
  endif()
  add_test(NAME ${target}
    COMMAND sh -c "exec \"$0\" -max_total_time=\${FL_FUZZ_SECONDS:-20} -rss_limit_mb=2048 -timeout=10 \"$@\""
            $<TARGET_FILE:${target}> ${corpus} ${seed_arg})
  set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 900)
endfunction()

file(GLOB_RECURSE fl_fuzz_lists CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/desktop/tests/fuzz.cmake ${PROJECT_SOURCE_DIR}/desktop/tests/*/fuzz.cmake
  ${PROJECT_SOURCE_DIR}/camera-tool/*fuzz.cmake ${PROJECT_SOURCE_DIR}/finder-extension/*fuzz.cmake
  ${PROJECT_SOURCE_DIR}/kits/*fuzz.cmake)
foreach(list IN LISTS fl_fuzz_lists)
  include(${list})
endforeach()

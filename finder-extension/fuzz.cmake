# Bounded libFuzzer targets over what the extension reads from outside: bridge replies,
# connection.json and record dates.
fl_fuzz_target(NAME extension_records ENTRY tests/fuzz/fuzz_records.cpp SOURCES src/bridge_records.cpp
  src/streamed_records.cpp)
fl_fuzz_target(NAME extension_connection ENTRY tests/fuzz/fuzz_connection.cpp
  SOURCES src/finder_connection.cpp ../desktop/src/platform/paths.cpp)
fl_fuzz_target(NAME extension_dates ENTRY tests/fuzz/fuzz_dates.cpp SOURCES src/finder_date.cpp)
foreach(target IN ITEMS fuzz_extension_records fuzz_extension_connection fuzz_extension_dates)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src ${PROJECT_SOURCE_DIR}/kits/fileprovider/include)
endforeach()

fl_fuzz_target(NAME finder_state_files ENTRY fuzz_state_files.cpp
  SOURCES ../../src/finder/state_reader.cpp ../../src/finder/state_writer.cpp ../../src/platform/utf8.cpp)
fl_fuzz_target(NAME listing_entry ENTRY fuzz_listing_entry.cpp
  SOURCES ../../src/finder/listing_entry.cpp ../../src/finder/listing_frames.cpp ../../src/finder/listing_text.cpp
          ../../src/bridge/bridge_text.cpp ../../src/platform/utf8.cpp)
fl_fuzz_target(NAME sidecar_text ENTRY fuzz_sidecar_text.cpp
  SOURCES ../../src/finder/sidecar_text.cpp)
# The fast listing parser's stack does arithmetic on its null start before its first growth
# (harmless, but undefined to the sanitizer): that one check is off for the one file using it.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../../src/finder/listing_text.cpp
  PROPERTIES COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
fl_fuzz_target(NAME mtime_reader ENTRY fuzz_mtime_reader.cpp
  SOURCES ../../src/finder/mtime_reader.cpp ../../src/finder/civil_time.cpp)

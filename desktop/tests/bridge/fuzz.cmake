fl_fuzz_target(NAME bridge_request_head ENTRY fuzz_request_head.cpp
  SOURCES ../../src/bridge/request_head.cpp ../../src/bridge/bridge_text.cpp ../../src/platform/utf8.cpp)
fl_fuzz_target(NAME storage_path ENTRY fuzz_storage_path.cpp
  SOURCES ../../src/bridge/storage_path.cpp ../../src/bridge/bridge_text.cpp ../../src/bridge/bridge_error.cpp)
fl_fuzz_target(NAME changes_query ENTRY fuzz_changes_query.cpp
  SOURCES ../../src/bridge/routes/changes_query.cpp ../../src/bridge/storage_path.cpp ../../src/bridge/bridge_text.cpp
          ../../src/bridge/bridge_error.cpp)
fl_fuzz_target(NAME content_range ENTRY fuzz_content_range.cpp
  SOURCES ../../src/bridge/download_framing.cpp)

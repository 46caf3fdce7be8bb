fl_fuzz_target(NAME utf8 ENTRY fuzz_utf8.cpp SOURCES ../../src/platform/utf8.cpp)

fl_fuzz_target(NAME page_message ENTRY fuzz_page_message.cpp
  SOURCES ../../src/shell/page_message.cpp ../../src/shell/args.cpp)

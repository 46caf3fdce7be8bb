fl_fuzz_target(NAME ftp_command ENTRY fuzz_ftp_command.cpp
  SOURCES ../../src/tether/ftp_command.cpp ../../src/platform/utf8.cpp)

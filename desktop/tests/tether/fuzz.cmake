fl_fuzz_target(NAME ftp_command ENTRY fuzz_ftp_command.cpp
  SOURCES ../../src/tether/ftp_command.cpp ../../src/platform/utf8.cpp)
fl_fuzz_target(NAME tether_tool_output ENTRY fuzz_tether_tool_output.cpp
  SOURCES ../../src/tether/interfaces.cpp ../../src/tether/direct_ethernet.cpp ../../src/tether/text_lines.cpp
          ../../src/tether/usb_line_decode.cpp ../../src/tether/ftp_paths.cpp ../../src/tether/ftp_command.cpp
          ../../src/platform/utf8.cpp ../../src/platform/applescript_text.cpp)

fl_fuzz_target(NAME files_base64 ENTRY fuzz_base64.cpp SOURCES ../../src/files/strict_base64.cpp)
fl_fuzz_target(NAME files_iptc ENTRY fuzz_iptc.cpp
  SOURCES ../../src/files/iptc_charset.cpp ../../src/platform/utf8.cpp)
fl_fuzz_target(NAME files_orientation ENTRY fuzz_orientation.cpp SOURCES ../../src/files/exif_orientation.cpp)
fl_fuzz_target(NAME files_jpeg_scaled ENTRY fuzz_jpeg_scaled.cpp SOURCES ../../src/files/jpeg_scaled.cpp)
target_link_libraries(fuzz_files_jpeg_scaled PRIVATE jpeg)

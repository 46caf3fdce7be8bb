fl_fuzz_target(NAME camlink_names ENTRY fuzz_names.cpp
  SOURCES ../src/shot_names.cpp ../../desktop/src/platform/utf8.cpp)
target_include_directories(fuzz_camlink_names PRIVATE ${PROJECT_SOURCE_DIR}/kits ${PROJECT_SOURCE_DIR}/camera-tool/src)

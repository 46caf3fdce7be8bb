# Generates the build settings header from settings/settings.json for FL_PROFILE.
find_program(NODE_EXECUTABLE node REQUIRED)
set(FL_SETTINGS_SOURCE ${PROJECT_SOURCE_DIR}/settings/settings.json)
set(FL_SETTINGS_HEADER ${PROJECT_BINARY_DIR}/generated/fl/settings.hpp)
add_custom_command(
  OUTPUT ${FL_SETTINGS_HEADER}
  COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/settings/generate.mjs
          --profile ${FL_PROFILE} --hpp ${FL_SETTINGS_HEADER} --build-dir ${PROJECT_BINARY_DIR}
  DEPENDS ${FL_SETTINGS_SOURCE} ${PROJECT_SOURCE_DIR}/settings/generate.mjs
  COMMENT "Generating build settings (${FL_PROFILE})")
add_custom_target(fl_settings_header DEPENDS ${FL_SETTINGS_HEADER})
add_library(fl_settings INTERFACE)
add_dependencies(fl_settings fl_settings_header)
target_include_directories(fl_settings INTERFACE ${PROJECT_BINARY_DIR}/generated)

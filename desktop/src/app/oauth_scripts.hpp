#pragma once
// The sign-in pop-up's page scripts, kept as real script files and compiled into the program.
#include <string>
#include <string_view>

namespace fl::app {

// The bridge, with the sign-in service's origin written in.
std::string oauth_bridge_script(std::string_view signin_origin);
std::string_view oauth_reset_script();
std::string_view oauth_read_payload_script();

}  // namespace fl::app

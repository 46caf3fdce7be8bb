#pragma once
// The viewer's actions on the Mac: the Finder deletes through AppleScript, AppKit's sharing
// service sends through AppleScript, and open -a starts the editor. Built everywhere, so tests
// run it against the stand-ins in testkit/fakebin.
#include "files/photo_programs.hpp"
#include "files/viewer_actions.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace fl::app {

// The photo list as AppleScript items: POSIX file "…", each escaped, joined with ", ".
std::string applescript_file_list(const std::vector<std::string>& paths);
std::string trash_script(const std::vector<std::string>& paths);
std::string airdrop_script(const std::vector<std::string>& staged);

// None after a successful run; else "{message}: {standard error}", or the message alone when
// the program printed nothing.
std::optional<std::string> check_output_status(const platform::ProcessResult& output, std::string_view message);

// look_after: how long the AirDrop script may fail before the sheet counts as open.
std::unique_ptr<files::ViewerDesktop> make_macos_viewer_desktop(
    files::PhotoPrograms& programs, std::chrono::milliseconds look_after = std::chrono::milliseconds{500});

}  // namespace fl::app

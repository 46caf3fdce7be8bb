/*
 * Supplies one Mac viewer desktop, built on the first call and shared afterwards.
 */
#include "app/viewer_desktop_macos.hpp"

namespace fl::files {

ViewerDesktop& system_viewer_desktop() {
    static const auto desktop = app::make_macos_viewer_desktop(system_photo_programs());
    return *desktop;
}

}  // namespace fl::files

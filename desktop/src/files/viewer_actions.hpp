#pragma once
// The viewer's context-menu actions on local photos: move them to the Trash, share JPEG copies
// through AirDrop, open them in a photo editor. What the desktop does for each lives behind
// ViewerDesktop, one implementation per platform.
#include "files/airdrop_staging.hpp"
#include "files/photo_preview.hpp"
#include "files/photo_programs.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fl::files {

inline constexpr std::size_t kMaxViewerPhotos = 200;

class ViewerDesktop {
public:
    virtual ~ViewerDesktop() = default;
    virtual Answer<void> trash(const std::vector<std::string>& paths) = 0;
    // Whether the checked editor path names something this desktop can open photos with.
    virtual bool is_editor(const std::filesystem::path& editor) = 0;
    virtual Answer<void> open_in_editor(const std::filesystem::path& editor, const std::vector<std::string>& paths) = 0;
    // Hands the staged copies to the sharing service; answers without waiting for its sheet.
    virtual Answer<void> share_by_airdrop(const std::vector<std::filesystem::path>& staged) = 0;
};

// This build's desktop.
ViewerDesktop& system_viewer_desktop();

// The Photoshop application folder in the roots ("/Applications", then the home folder's),
// preferring a versioned name, the last by bytes among those.
std::optional<std::filesystem::path> find_photoshop_app(const std::vector<std::filesystem::path>& roots);
std::vector<std::filesystem::path> application_roots();

struct ViewerTools {
    PreviewTools preview;
    ViewerDesktop& desktop;
    AirDropStaging& staging;
    std::vector<std::filesystem::path> application_roots;
};

Answer<void> tether_viewer_action(const ViewerTools& tools, std::string_view action,
                                  const std::vector<std::string>& paths, const std::optional<std::string>& editor);

}  // namespace fl::files

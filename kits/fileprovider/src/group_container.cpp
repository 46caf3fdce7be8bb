/*
 * Maps an application group to its folder path under the home folder, or to nothing for an empty
 * name, a slash or no home.
 */
#include "fileprovider/group_container.hpp"

#include "platform/paths.hpp"

namespace fl::fileprovider {

std::optional<std::filesystem::path> security_application_group_container(std::string_view group) {
    if (group.empty() || group.find('/') != std::string_view::npos) return std::nullopt;
    auto home = platform::home_folder();
    if (!home) return std::nullopt;
    return *home / "Library/Group Containers" / group;
}

}  // namespace fl::fileprovider

#pragma once
// The container of a security application group: the folder the apps of one group share, under
// the user's home as "Library/Group Containers/<group>". None when the home is unknown.
#include <filesystem>
#include <optional>
#include <string_view>

namespace fl::fileprovider {

std::optional<std::filesystem::path> security_application_group_container(std::string_view group);

}  // namespace fl::fileprovider

#pragma once
// Item identifiers as the File Provider system uses them. Containers that have no item of their
// own (the root, the working set, the trash) carry these fixed identifiers.
#include <string>
#include <string_view>

namespace fl::fileprovider {

using ItemIdentifier = std::string;

inline constexpr std::string_view root_container_item_identifier = "NSFileProviderRootContainerItemIdentifier";
inline constexpr std::string_view working_set_item_identifier = "NSFileProviderWorkingSetContainerItemIdentifier";
inline constexpr std::string_view trash_container_item_identifier = "NSFileProviderTrashContainerItemIdentifier";

}  // namespace fl::fileprovider

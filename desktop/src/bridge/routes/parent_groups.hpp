#pragma once
// Paths looked up folder by folder: one listing per parent folder answers every path in it.
#include "finder/folder_listing.hpp"
#include "finder/item_record.hpp"

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fl::bridge::routes {

// parent folder -> the last segments of its paths, in the order given; parents ascending.
using ParentGroups = std::map<std::string, std::vector<std::string>, std::less<>>;

// "/Storage" itself has no parent to list and is left out.
ParentGroups group_by_parent(std::span<const std::string> paths);

// The first record of each name in a listing.
class NameIndex {
public:
    explicit NameIndex(const finder::FolderRecords& records);
    // None when the listing has no record of that name.
    const finder::FinderItemRecord* find(std::string_view name) const;

private:
    const finder::FolderRecords& records_;
    std::unordered_map<std::string_view, std::size_t> first_;
};

// parent + "/" + name.
std::string child_path(std::string_view parent, std::string_view name);

}  // namespace fl::bridge::routes

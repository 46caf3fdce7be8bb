/*
 * Splits paths into parent folder and last segment, indexes a folder's listing by name, and joins
 * the two halves again, so that a caller can list each parent once.
 */
#include "bridge/routes/parent_groups.hpp"

#include "bridge/storage_path.hpp"
#include "finder/availability.hpp"

namespace fl::bridge::routes {

ParentGroups group_by_parent(std::span<const std::string> paths) {
    ParentGroups groups;
    for (const std::string& path : paths) {
        if (path == finder::storage_root) continue;
        const std::string_view parent = finder::parent_storage_path(path);
        auto group = groups.find(parent);
        if (group == groups.end()) group = groups.emplace(std::string{parent}, std::vector<std::string>{}).first;
        group->second.emplace_back(storage_path_name(path));
    }
    return groups;
}

NameIndex::NameIndex(const finder::FolderRecords& records) : records_(records) {
    first_.reserve(records.size());
    // emplace() keeps the first record of a repeated name. The keys are views into the records,
    // which must outlive the index and stay unchanged.
    for (std::size_t i = 0; i < records.size(); ++i) first_.emplace(records[i].name, i);
}

const finder::FinderItemRecord* NameIndex::find(std::string_view name) const {
    const auto found = first_.find(name);
    return found == first_.end() ? nullptr : &records_[found->second];
}

std::string child_path(std::string_view parent, std::string_view name) {
    std::string path{parent};
    path += '/';
    path += name;
    return path;
}

}  // namespace fl::bridge::routes

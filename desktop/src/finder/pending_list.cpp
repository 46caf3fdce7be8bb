/*
 * Keeps the path order and the per-path counts in step: each push raises a count, each removal
 * lowers it, and contains() looks at the counts alone.
 */
#include "finder/pending_list.hpp"

#include <algorithm>

namespace fl::finder {

PendingList::PendingList(std::initializer_list<std::string> paths) {
    for (const std::string& path : paths) push_back(path);
}

bool PendingList::contains(std::string_view path) const { return counts_.find(path) != counts_.end(); }

void PendingList::push_front(std::string path) {
    // The count is raised first because path is moved from on the next line.
    ++counts_[path];
    order_.push_front(std::move(path));
}

void PendingList::push_back(std::string path) {
    ++counts_[path];
    order_.push_back(std::move(path));
}

bool PendingList::append_unique(std::string path) {
    if (contains(path)) return false;
    push_back(std::move(path));
    return true;
}

std::vector<std::string> PendingList::front(std::size_t count) const {
    const auto end = order_.begin() + static_cast<std::ptrdiff_t>(std::min(count, order_.size()));
    return {order_.begin(), end};
}

void PendingList::forget(const std::string& path) {
    const auto found = counts_.find(path);
    if (found == counts_.end()) return;
    // A path listed twice goes from 2 to 1 and is still found; at 0 the key must go, since
    // contains() tests only whether it is there.
    if (--found->second == 0) counts_.erase(found);
}

}  // namespace fl::finder

#pragma once
// PendingList: the files Finder should fetch, front first, with a count of each path beside the
// order so that "is it listed already?" costs one hash look-up. A materialise of a large tree
// appends thousands of paths and must not compare every pair.
#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fl::finder {

class PendingList {
public:
    using const_iterator = std::deque<std::string>::const_iterator;

    PendingList() = default;
    PendingList(std::initializer_list<std::string> paths);

    bool contains(std::string_view path) const;
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }

    void push_back(std::string path);
    void push_front(std::string path);
    // Appends path unless it is listed already; true when it was appended.
    bool append_unique(std::string path);

    // Copies of the first count paths, front first.
    std::vector<std::string> front(std::size_t count) const;

    // Removes every path for which drop holds; the others keep their order. The number removed.
    template <class Drop>
    std::size_t remove_if(Drop drop) {
        std::size_t removed = 0;
        std::deque<std::string> kept;
        for (std::string& path : order_) {
            if (drop(std::as_const(path))) {
                forget(path);
                ++removed;
            } else {
                kept.push_back(std::move(path));
            }
        }
        order_ = std::move(kept);
        return removed;
    }

    friend bool operator==(const PendingList& a, const PendingList& b) { return a.order_ == b.order_; }

private:
    void forget(const std::string& path);

    std::deque<std::string> order_;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> counts_;
};

}  // namespace fl::finder

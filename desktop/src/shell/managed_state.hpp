#pragma once
// Process-wide records held by the shell, one per type. The first registration of a type wins;
// the records are released, in reverse order of registration, when the shell is cleaned up.
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace fl::shell {

class ManagedState {
public:
    ManagedState() = default;
    ManagedState(const ManagedState&) = delete;
    ManagedState& operator=(const ManagedState&) = delete;
    ~ManagedState() { clear(); }

    // Registers a record; returns false (and drops `value`) when T is already managed.
    template <typename T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_)
            if (entry.first == std::type_index(typeid(T))) return false;
        entries_.emplace_back(std::type_index(typeid(T)), std::move(value));
        return true;
    }

    // The record of type T, or null when none was registered.
    template <typename T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_)
            if (entry.first == std::type_index(typeid(T))) return std::static_pointer_cast<T>(entry.second);
        return nullptr;
    }

    // Releases every record, newest first.
    void clear() {
        std::vector<std::pair<std::type_index, std::shared_ptr<void>>> doomed;
        {
            std::lock_guard lock(mutex_);
            doomed.swap(entries_);
        }
        while (!doomed.empty()) doomed.pop_back();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> entries_;
};

}  // namespace fl::shell

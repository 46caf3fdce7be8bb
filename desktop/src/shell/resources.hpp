#pragma once
// Shell-side objects that pages hold by number (store handles, …), released by the page through
// "resources.close" or when the shell ends. Thread-safe.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

namespace fl::shell {

class Resources {
public:
    template <typename T>
    std::uint32_t add(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        const auto id = next_++;
        objects_.emplace(id, Entry{std::type_index(typeid(T)), std::move(object)});
        return id;
    }
    // The object with this number when it is a T; null otherwise (a page may send any number).
    template <typename T>
    std::shared_ptr<T> get(std::uint32_t id) const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(id);
        if (it == objects_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
        return std::static_pointer_cast<T>(it->second.object);
    }
    bool close(std::uint32_t id) {
        std::lock_guard lock(mutex_);
        return objects_.erase(id) > 0;
    }
    void clear() {
        std::map<std::uint32_t, Entry> doomed;
        {
            std::lock_guard lock(mutex_);
            doomed.swap(objects_);
        }
    }

private:
    mutable std::mutex mutex_;
    std::uint32_t next_ = 1;
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> object;
    };
    std::map<std::uint32_t, Entry> objects_;
};

}  // namespace fl::shell

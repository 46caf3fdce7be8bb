#pragma once
// One value behind its own lock. For shared state records that guard every field separately,
// so that a routine takes exactly the lock of the field it touches and holds it only for the
// operation.
#include <mutex>
#include <utility>

namespace fl::platform {

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Runs fn on the value under the lock and returns what fn returns.
    template <class Fn>
    decltype(auto) with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(value_);
    }
    template <class Fn>
    decltype(auto) with(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(value_);
    }

    T copy() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    // Holds the lock for as long as the handle lives; for the nested pairs that keep one field
    // locked while they take the next.
    class Locked {
    public:
        T& operator*() { return *value_; }
        T* operator->() { return value_; }

    private:
        friend class Guarded;
        Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };
    Locked lock() { return Locked(mutex_, value_); }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// A lock that guards no data of its own, only a sequence of steps.
using StepLock = std::mutex;

}  // namespace fl::platform

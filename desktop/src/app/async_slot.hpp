#pragma once
// An asynchronous lock over one value: a body that asks for it while another holds it waits in
// line without blocking a thread, and runs, posted through the slot's poster, once every body
// before it has released the value. A Hold releases on destruction, so a body may pass its hold
// on to later work. The slot must outlive every hold.
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace fl::app {

template <class T>
class AsyncSlot {
public:
    using Poster = std::function<void(std::function<void()>)>;

    class Hold {
    public:
        Hold(Hold&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
        Hold& operator=(Hold&&) = delete;
        Hold(const Hold&) = delete;
        ~Hold() {
            if (slot_) slot_->release();
        }
        T& operator*() const { return slot_->value_; }
        T* operator->() const { return &slot_->value_; }

    private:
        friend class AsyncSlot;
        explicit Hold(AsyncSlot* slot) : slot_(slot) {}
        AsyncSlot* slot_;
    };

    explicit AsyncSlot(Poster poster) : poster_(std::move(poster)) {}
    AsyncSlot(const AsyncSlot&) = delete;
    AsyncSlot& operator=(const AsyncSlot&) = delete;

    // Runs body with the slot held, through the poster, after the bodies that asked before it.
    void lock(std::function<void(Hold)> body) {
        {
            std::lock_guard guard(mutex_);
            if (held_) {
                waiting_.push_back(std::move(body));
                return;
            }
            held_ = true;
        }
        start(std::move(body));
    }

private:
    void start(std::function<void(Hold)> body) {
        poster_([this, body = std::move(body)] { body(Hold{this}); });
    }
    void release() {
        std::function<void(Hold)> next;
        {
            std::lock_guard guard(mutex_);
            if (waiting_.empty()) {
                held_ = false;
                return;
            }
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        start(std::move(next));
    }

    Poster poster_;
    std::mutex mutex_;
    bool held_ = false;
    std::deque<std::function<void(Hold)>> waiting_;
    T value_{};
};

}  // namespace fl::app

/*
 * Appends each emitted event to one list in order of arrival and hands out copies of it. A mutex
 * guards the list, so a test may read it while other threads emit.
 */
#pragma once
// An EventSink that keeps what it was sent, for tests.
#include "platform/event_sink.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace fl::testing {

struct RecordedEvent {
    std::string window;  // empty: to every window
    std::string name;
    nlohmann::json payload;
};

class RecordingEvents final : public platform::EventSink {
public:
    void emit_all(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({{}, std::string{event}, payload});
    }
    void emit_to(std::string_view window, std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string{window}, std::string{event}, payload});
    }
    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(mutex_);
        // The copy stays valid after the lock is released, whatever is emitted later.
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
};

}  // namespace fl::testing

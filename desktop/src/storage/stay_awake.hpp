#pragma once
// StayAwake: a counted hold on the system activity that keeps the machine from idle sleep
// while the watch heartbeat or the upload pulse runs. The first holder begins the activity and
// the last one ends it; the system calls happen outside the lock.
#include "platform/activity_keeper.hpp"

#include <cstdint>
#include <memory>
#include <mutex>

namespace fl::storage {

class StayAwake {
public:
    explicit StayAwake(platform::ActivityKeeper& keeper);

    void begin_stay_awake();
    void end_stay_awake();

    std::uint32_t holders() const;
    bool holds_activity() const;

private:
    platform::ActivityKeeper& keeper_;
    mutable std::mutex mutex_;
    std::unique_ptr<platform::HeldActivity> activity_;
    std::uint32_t holders_ = 0;
    bool starting_ = false;
};

}  // namespace fl::storage

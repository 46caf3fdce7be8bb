/*
 * Turns the holder count's move from zero to one into one call to the keeper, and its return to
 * zero into the release of what that call gave. The count, the held activity and the starting flag
 * change only under the mutex.
 */
#include "storage/stay_awake.hpp"

#include <limits>

namespace fl::storage {

namespace {
constexpr std::string_view kReason = "Ferry Lane is uploading";
}

StayAwake::StayAwake(platform::ActivityKeeper& keeper) : keeper_(keeper) {}

void StayAwake::begin_stay_awake() {
    {
        std::lock_guard lock(mutex_);
        const bool first = holders_ == 0;
        if (holders_ < std::numeric_limits<std::uint32_t>::max()) ++holders_;
        // With a start under way a new holder only counts itself. If the last holder leaves and
        // another comes meanwhile, the thread that is asking finds a count above zero and keeps
        // the activity for it.
        if (!first || activity_ || starting_) return;
        starting_ = true;
    }
    auto activity = keeper_.begin_activity(kReason);
    std::unique_ptr<platform::HeldActivity> late;
    {
        std::lock_guard lock(mutex_);
        starting_ = false;
        if (holders_ > 0) activity_ = std::move(activity);
        else late = std::move(activity);  // every holder left while we asked: end it at once
    }
}

void StayAwake::end_stay_awake() {
    std::unique_ptr<platform::HeldActivity> ended;
    {
        std::lock_guard lock(mutex_);
        if (holders_ == 0) return;
        --holders_;
        if (holders_ == 0 && !starting_) ended = std::move(activity_);
    }
    // Released here, outside the lock.
}

std::uint32_t StayAwake::holders() const {
    std::lock_guard lock(mutex_);
    return holders_;
}

bool StayAwake::holds_activity() const {
    std::lock_guard lock(mutex_);
    return activity_ != nullptr;
}

}  // namespace fl::storage

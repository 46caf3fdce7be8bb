/*
 * Counts taken slots in an atomic and uses the mutex only for the list of wake-ups.
 */
#include "bridge/connection_slots.hpp"

namespace fl::bridge {

bool ConnectionSlots::try_take() {
    std::size_t taken = taken_.load();
    while (taken < limit_) {
        // A failed exchange reloads taken, so the limit is tested afresh.
        if (taken_.compare_exchange_weak(taken, taken + 1)) return true;
    }
    return false;
}

void ConnectionSlots::give_back() {
    if (taken_.fetch_sub(1) < limit_) return;  // nobody can be waiting for a slot
    std::vector<std::function<void()>> woken;
    {
        const std::lock_guard lock(mutex_);
        // Swapped out so the wake-ups run unlocked and may call on_free again.
        woken.swap(waiting_);
    }
    for (auto& wake : woken) wake();
}

void ConnectionSlots::on_free(std::function<void()> wake) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(wake));
}

}  // namespace fl::bridge

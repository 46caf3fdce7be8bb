/*
 * Hands out a limited number of transfer slots and adapts that limit to the throughput it
 * measures. A transfer takes a slot, reports its bytes while it runs, and gives the slot back when
 * its TransferSlot goes away; releases and byte counts may close a measuring window and move the
 * limit. One mutex guards the counters, the window and the waiter list. Waiters are signalled
 * after the mutex is dropped, and then compete for a slot again.
 */
#include "storage/transfer_pacer.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/redirect_error.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <limits>

namespace fl::storage {

namespace {
constexpr std::size_t kMinSlots = 2;
constexpr std::size_t kMaxSlots = 32;
constexpr std::size_t kStep = 2;
constexpr std::uint64_t kMinWindowBytes = 4'194'304;
constexpr std::int64_t kShortWindowMs = 1'000;
constexpr std::int64_t kFullWindowMs = 4'000;
// The two per-slot rates decide only while no earlier rate is known. With 16 slots, 400 Mbit/s or
// more (25 each) raises the limit to 18, under 192 Mbit/s (12 each) lowers it to 14, and anything
// between leaves it.
constexpr double kRaisePerSlotMbit = 25.0;
constexpr double kLowerPerSlotMbit = 12.0;
constexpr double kBand = 0.10;

std::size_t raised(std::size_t limit) { return std::min(limit + kStep, kMaxSlots); }
// The comparison comes before the subtraction because std::size_t would wrap below zero. A limit
// of 3 becomes 1 and is then lifted to 2.
std::size_t lowered(std::size_t limit) { return std::max(limit > kStep ? limit - kStep : 0, kMinSlots); }
}  // namespace

TransferSlot& TransferSlot::operator=(TransferSlot&& other) noexcept {
    if (this != &other) {
        // The slot held so far goes back before the new one is taken over. Without the self-check,
        // a self-move would give up a slot that is still in use.
        release();
        pacer_ = std::move(other.pacer_);
    }
    return *this;
}

TransferSlot::~TransferSlot() { release(); }

void TransferSlot::release() {
    // Moving the pointer out leaves pacer_ empty, so a second call, such as the destructor after
    // an assignment, releases nothing.
    if (auto pacer = std::move(pacer_)) pacer->release_transfer_slot();
}

std::shared_ptr<TransferPacer> TransferPacer::create(const platform::Clock& clock) {
    return std::shared_ptr<TransferPacer>(new TransferPacer(clock));
}

std::size_t TransferPacer::transfer_slots() const {
    std::lock_guard lock(mutex_);
    return std::clamp(limit_, kMinSlots, kMaxSlots);
}

std::size_t TransferPacer::in_flight() const {
    std::lock_guard lock(mutex_);
    return in_flight_;
}

bool TransferPacer::take_slot_locked() {
    // The limit can fall below the number of slots in use. Running transfers keep theirs: with 16
    // in use and a limit of 14, a new slot is granted only once 13 are left.
    if (in_flight_ >= limit_) return false;
    ++in_flight_;
    peak_ = std::max(peak_, in_flight_);
    if (!window_start_) window_start_ = clock_.monotonic_now();
    return true;
}

std::optional<TransferSlot> TransferPacer::try_acquire_transfer_slot() {
    std::lock_guard lock(mutex_);
    if (!take_slot_locked()) return std::nullopt;
    return TransferSlot{shared_from_this()};
}

asio::awaitable<TransferSlot> TransferPacer::acquire_transfer_slot() {
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
        // Registering before the check means a release between the check and the wait still
        // wakes us.
        auto notifier = std::make_shared<Notifier>(executor, 1);
        std::list<std::shared_ptr<Notifier>>::iterator registration;
        {
            std::lock_guard lock(mutex_);
            if (take_slot_locked()) co_return TransferSlot{shared_from_this()};
            registration = waiters_.insert(waiters_.end(), notifier);
        }
        // Takes the waiter off the list however this round ends, by wake-up or by exception. The
        // list iterator stays valid while other waiters come and go. It is declared after the
        // locked block because its destructor takes the same non-recursive mutex.
        struct Deregister {
            TransferPacer& pacer;
            std::list<std::shared_ptr<Notifier>>::iterator entry;
            ~Deregister() {
                std::lock_guard lock(pacer.mutex_);
                pacer.waiters_.erase(entry);
            }
        } deregister{*this, registration};
        std::error_code ignored;
        (void)co_await notifier->async_receive(asio::redirect_error(asio::use_awaitable, ignored));
        // A cancelled task leaves through the exception asio raises at the next co_await.
        co_await asio::this_coro::throw_if_cancelled();
    }
}

// Copies the shared pointers, so a channel stays alive for wake() even if its waiter deregisters
// once the mutex is free.
std::vector<std::shared_ptr<TransferPacer::Notifier>> TransferPacer::waiters_locked() const {
    return {waiters_.begin(), waiters_.end()};
}

void TransferPacer::wake(const std::vector<std::shared_ptr<Notifier>>& waiters) {
    // A full channel has been signalled already.
    for (const auto& waiter : waiters) (void)waiter->try_send(asio::error_code{}, 0);
}

void TransferPacer::release_transfer_slot() {
    std::vector<std::shared_ptr<Notifier>> waiters;
    {
        std::lock_guard lock(mutex_);
        if (in_flight_ > 0) --in_flight_;
        // Runs after the count has dropped, so that giving back the last slot can close a window
        // early.
        retune_locked();
        waiters = waiters_locked();
    }
    wake(waiters);
}

void TransferPacer::count_transferred_bytes(std::uint64_t bytes) {
    if (bytes == 0) return;
    std::vector<std::shared_ptr<Notifier>> waiters;
    {
        std::lock_guard lock(mutex_);
        // Adds with saturation: a sum that would overflow stays at the maximum instead of wrapping
        // to a small count.
        window_bytes_ = window_bytes_ > std::numeric_limits<std::uint64_t>::max() - bytes
                            ? std::numeric_limits<std::uint64_t>::max()
                            : window_bytes_ + bytes;
        if (!window_start_) window_start_ = clock_.monotonic_now();
        retune_locked();
        waiters = waiters_locked();
    }
    wake(waiters);
}

void TransferPacer::slow_down_transfers() {
    std::vector<std::shared_ptr<Notifier>> waiters;
    {
        std::lock_guard lock(mutex_);
        limit_ = lowered(limit_);
        // Starts a fresh window, so bytes moved under the old limit do not count for the new one.
        // last_rate_ is kept, so the next full window is compared with the rate from before the
        // slowdown.
        peak_ = in_flight_;
        window_bytes_ = 0;
        window_start_ = in_flight_ > 0 ? std::optional{clock_.monotonic_now()} : std::nullopt;
        waiters = waiters_locked();
    }
    wake(waiters);
}

void TransferPacer::retune_locked() {
    if (!window_start_) return;
    const auto now = clock_.monotonic_now();
    const auto elapsed_ms =
        now > *window_start_ ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *window_start_).count() : 0;
    // A window needs at least 1 s and 4 MiB before it is judged, which also keeps elapsed_ms above
    // zero for the division below. While slots are still held it runs for the full 4 s.
    if (elapsed_ms < kShortWindowMs || window_bytes_ < kMinWindowBytes) return;
    if (elapsed_ms < kFullWindowMs && in_flight_ > 0) return;

    // Only a window in which the limit was reached tells something about the limit. Otherwise the
    // window is discarded, and both the limit and last_rate_ stay.
    if (peak_ >= limit_) {
        // Megabits per second: 200,000,000 bytes in 4,000 ms give 400, or 25 per slot with 16
        // slots.
        const double rate = static_cast<double>(window_bytes_) * 8.0 / static_cast<double>(elapsed_ms) / 1000.0;
        if (last_rate_ <= 0.0) {
            const double per_slot = rate / static_cast<double>(limit_);
            if (per_slot >= kRaisePerSlotMbit) limit_ = raised(limit_);
            else if (per_slot < kLowerPerSlotMbit) limit_ = lowered(limit_);
        } else {
            // Relative to the last judged window: after 400 Mbit/s, 450 (+12.5%) raises the limit,
            // 430 (+7.5%) leaves it and 350 (-12.5%) lowers it.
            const double change = (rate - last_rate_) / last_rate_;
            if (change > kBand) limit_ = raised(limit_);
            else if (change < -kBand) limit_ = lowered(limit_);
        }
        last_rate_ = rate;
    }
    // Slots still held carry over as the starting peak. With none held the window stays closed, so
    // idle time does not water down the next rate.
    peak_ = in_flight_;
    window_bytes_ = 0;
    window_start_ = in_flight_ > 0 ? std::optional{now} : std::nullopt;
}

}  // namespace fl::storage

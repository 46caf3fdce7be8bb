#pragma once
// TransferPacer: the adaptive number of parallel transfer slots (16 to start, between 2 and 32)
// that every Finder-drive transfer shares. It measures the throughput of the transfers holding
// slots and moves the count by two every few seconds: up while more parallelism still pays,
// down when throughput falls or the storage asks us to slow down.
#include "platform/clock.hpp"

#include "bridge/asio.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/experimental/concurrent_channel.hpp>
#pragma GCC diagnostic pop

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace fl::storage {

class TransferPacer;

// One held slot; dropping it gives the slot back. Exactly one release per acquire, also when
// the transfer fails or its task is cancelled.
class TransferSlot {
public:
    TransferSlot() = default;
    explicit TransferSlot(std::shared_ptr<TransferPacer> pacer) : pacer_(std::move(pacer)) {}
    TransferSlot(TransferSlot&&) noexcept = default;
    TransferSlot& operator=(TransferSlot&& other) noexcept;
    TransferSlot(const TransferSlot&) = delete;
    TransferSlot& operator=(const TransferSlot&) = delete;
    ~TransferSlot();

    bool held() const { return pacer_ != nullptr; }

private:
    void release();
    std::shared_ptr<TransferPacer> pacer_;
};

class TransferPacer : public std::enable_shared_from_this<TransferPacer> {
public:
    static std::shared_ptr<TransferPacer> create(const platform::Clock& clock = platform::system_clock());

    // The current slot count, always within 2..32.
    std::size_t transfer_slots() const;

    // A slot when one is free now.
    std::optional<TransferSlot> try_acquire_transfer_slot();
    // Waits for a free slot; a cancelled wait holds nothing.
    asio::awaitable<TransferSlot> acquire_transfer_slot();

    void count_transferred_bytes(std::uint64_t bytes);
    // Backs off by two slots at once (the storage answered 429 or 503).
    void slow_down_transfers();

    std::size_t in_flight() const;

private:
    friend class TransferSlot;
    explicit TransferPacer(const platform::Clock& clock) : clock_(clock) {}
    void release_transfer_slot();
    bool take_slot_locked();
    void retune_locked();
    // A waiter's wake-up: a one-value channel, safe to signal from any thread. A signal sent
    // before the waiter starts to wait stays in it, so no wake-up between the check and the
    // wait is lost, whichever threads run the two.
    using Notifier = asio::experimental::concurrent_channel<void(asio::error_code, int)>;  // the int is unused
    std::vector<std::shared_ptr<Notifier>> waiters_locked() const;
    static void wake(const std::vector<std::shared_ptr<Notifier>>& waiters);

    const platform::Clock& clock_;
    mutable std::mutex mutex_;
    std::size_t in_flight_ = 0;
    std::size_t limit_ = 16;
    std::size_t peak_ = 0;
    std::uint64_t window_bytes_ = 0;
    double last_rate_ = 0.0;
    std::optional<platform::Clock::MonoTime> window_start_;
    std::list<std::shared_ptr<Notifier>> waiters_;
};

}  // namespace fl::storage

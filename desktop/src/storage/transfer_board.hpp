#pragma once
// The transfer board: every upload and download in flight or waiting, from the Finder drive
// and from the web interface, in one place the status-bar window polls. One mutex guards it;
// every operation holds it only for its own short run.
#include "platform/clock.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fl::storage {

struct TransferEntry {
    std::string id;
    std::string direction;  // "download", "upload", or "queued" while a Finder upload waits
    std::string name;
    std::string source;  // "Finder" for Finder rows
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0: unknown
    std::uint32_t uses = 1;
};

struct QueuedRow {
    std::string id;
    std::string direction;
    std::string name;
    std::string source;
    std::uint64_t total = 0;
};

// What the web interface reports of its own transfers with transfer_sync.
struct AppActivity {
    std::uint32_t queued = 0;
    std::vector<QueuedRow> queued_files;  // AppQueued rows
    std::uint64_t queued_bytes = 0;
    std::uint32_t queued_unknown = 0;
    std::vector<QueuedRow> active;  // AppActive rows: bytesTotal in total
};

// A download the Finder drive is waiting to start: its Storage path and last listed size
// (0: unknown).
struct PendingDownload {
    std::string path;
    std::uint64_t size = 0;
};

// Reads the running Finder drive's pending downloads, or nothing when no drive runs. It must
// not wait behind a drive start or stop.
using FinderPendingSource = std::function<std::optional<std::vector<PendingDownload>>()>;

class TransferBoard {
public:
    explicit TransferBoard(const platform::Clock& clock);

    // Finder rows. begin_transfer returns the id for finish_transfer; a second begin of one id
    // counts a second use and keeps the larger total.
    std::string begin_transfer(std::string id, std::string direction, std::string name, std::uint64_t total);
    void finish_transfer(const std::string& id);
    void mark_transfer_upload(const std::string& id);

    enum class CountRate { No, Yes };
    void set_transfer_progress(const std::string& id, std::uint64_t done, std::uint64_t total, CountRate count);
    void add_transfer_progress(const std::string& id, std::uint64_t delta);

    void set_finder_queued(std::uint32_t count, std::vector<QueuedRow> rows, std::uint64_t bytes,
                           std::uint32_t unknown);

    // Replaces the web interface's part of the board; progress of rows whose id stays survives.
    void sync_app(AppActivity activity);

    // The snapshot {queued, waiting, active, secondsLeft, secondsAreMinimum}. Refreshes the
    // Finder queued rows from the source first.
    nlohmann::ordered_json snapshot(const FinderPendingSource& finder);

private:
    struct Sample {
        platform::Clock::MonoTime at;
        std::uint64_t total;
    };
    TransferEntry* find_row(const std::string& id);  // app rows first; lock held
    void record_transfer_rate(std::uint64_t delta);  // lock held

    const platform::Clock& clock_;
    std::mutex mutex_;
    std::uint32_t app_queued_ = 0;
    std::vector<QueuedRow> app_queued_rows_;
    std::uint64_t app_queued_bytes_ = 0;
    std::uint32_t app_queued_unknown_ = 0;
    std::vector<TransferEntry> app_active_;
    std::vector<QueuedRow> finder_queued_rows_;
    std::uint32_t finder_queued_ = 0;
    std::uint64_t finder_queued_bytes_ = 0;
    std::uint32_t finder_queued_unknown_ = 0;
    std::vector<TransferEntry> finder_active_;
    std::uint64_t counted_bytes_ = 0;
    std::deque<Sample> samples_;
};

// The process-wide board on the system clock, built on first use.
TransferBoard& transfer_board();

// The Finder drive registers its pending list here when it starts; none is the default.
void set_finder_pending_source(FinderPendingSource source);
FinderPendingSource finder_pending_source();

}  // namespace fl::storage

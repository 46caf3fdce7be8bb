#include "storage/transfer_board.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fl::storage {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxQueuedRows = 400;
constexpr std::size_t kMaxAppActiveRows = 24;
constexpr auto kRateWindow = 8s;
// Samples closer together than this are merged, so the window holds at most about 80 of them
// however fast progress arrives.
constexpr auto kSampleSpacing = 100ms;
constexpr double kMinRate = 1024.0;
constexpr double kMinElapsedSeconds = 0.5;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) {
    return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

template <typename Row>
std::vector<Row> first(std::vector<Row> rows, std::size_t count) {
    if (rows.size() > count) rows.resize(count);
    return rows;
}

std::string last_segment(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

nlohmann::ordered_json queued_json(const QueuedRow& row) {
    return {{"id", row.id}, {"direction", row.direction}, {"name", row.name}, {"source", row.source},
            {"bytesTotal", row.total}};
}

nlohmann::ordered_json active_json(const TransferEntry& row) {
    return {{"id", row.id},         {"direction", row.direction}, {"name", row.name},
            {"source", row.source}, {"bytesDone", row.done},      {"bytesTotal", row.total}};
}

}  // namespace

TransferBoard::TransferBoard(const platform::Clock& clock) : clock_(clock) {}

std::string TransferBoard::begin_transfer(std::string id, std::string direction, std::string name,
                                          std::uint64_t total) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(finder_active_.begin(), finder_active_.end(),
                                    [&](const TransferEntry& row) { return row.id == id; });
    if (found != finder_active_.end()) {
        if (found->uses < std::numeric_limits<std::uint32_t>::max()) ++found->uses;
        found->total = std::max(found->total, total);
        return id;
    }
    finder_active_.push_back({id, std::move(direction), std::move(name), "Finder", 0, total, 1});
    return id;
}

void TransferBoard::finish_transfer(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(finder_active_.begin(), finder_active_.end(),
                                    [&](const TransferEntry& row) { return row.id == id; });
    if (found == finder_active_.end()) return;
    if (found->uses > 0) --found->uses;
    if (found->uses == 0) finder_active_.erase(found);
}

TransferEntry* TransferBoard::find_row(const std::string& id) {
    for (auto* rows : {&app_active_, &finder_active_}) {
        const auto found =
            std::find_if(rows->begin(), rows->end(), [&](const TransferEntry& row) { return row.id == id; });
        if (found != rows->end()) return &*found;
    }
    return nullptr;
}

void TransferBoard::mark_transfer_upload(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (auto* row = find_row(id)) {
        row->direction = "upload";
        row->done = 0;
    }
}

void TransferBoard::set_transfer_progress(const std::string& id, std::uint64_t done, std::uint64_t total,
                                          CountRate count) {
    std::lock_guard lock(mutex_);
    auto* row = find_row(id);
    if (row == nullptr) return;
    const std::uint64_t new_done = total != 0 ? std::min(done, total) : done;
    const std::uint64_t increase = new_done > row->done ? new_done - row->done : 0;
    row->done = new_done;
    row->total = std::max(row->total, total);
    if (count == CountRate::Yes) record_transfer_rate(increase);
}

void TransferBoard::add_transfer_progress(const std::string& id, std::uint64_t delta) {
    if (delta == 0) return;
    std::lock_guard lock(mutex_);
    auto* row = find_row(id);
    if (row == nullptr) return;
    std::uint64_t step = delta;
    if (row->total != 0) step = std::min(step, row->done < row->total ? row->total - row->done : 0);
    row->done = add_saturating(row->done, step);
    record_transfer_rate(step);
}

void TransferBoard::record_transfer_rate(std::uint64_t delta) {
    if (delta == 0) return;
    counted_bytes_ = add_saturating(counted_bytes_, delta);
    const auto now = clock_.monotonic_now();
    if (samples_.size() >= 2 && now - samples_[samples_.size() - 2].at < kSampleSpacing) samples_.back() = {now, counted_bytes_};
    else samples_.push_back({now, counted_bytes_});
    while (samples_.size() > 2 && now - samples_.front().at > kRateWindow) samples_.pop_front();
}

void TransferBoard::set_finder_queued(std::uint32_t count, std::vector<QueuedRow> rows, std::uint64_t bytes,
                                      std::uint32_t unknown) {
    std::lock_guard lock(mutex_);
    finder_queued_rows_ = first(std::move(rows), kMaxQueuedRows);
    finder_queued_ = count;
    finder_queued_bytes_ = bytes;
    finder_queued_unknown_ = unknown;
}

void TransferBoard::sync_app(AppActivity activity) {
    std::lock_guard lock(mutex_);
    std::vector<TransferEntry> active;
    activity.active = first(std::move(activity.active), kMaxAppActiveRows);
    active.reserve(activity.active.size());
    for (auto& sent : activity.active) {
        std::uint64_t done = 0;
        for (const auto& old : app_active_)
            if (old.id == sent.id) {
                done = old.done;
                break;
            }
        if (sent.total != 0) done = std::min(done, sent.total);
        active.push_back({std::move(sent.id), std::move(sent.direction), std::move(sent.name), std::move(sent.source),
                          done, sent.total, 1});
    }
    app_queued_rows_ = first(std::move(activity.queued_files), kMaxQueuedRows);
    app_queued_bytes_ = activity.queued_bytes;
    app_queued_ = activity.queued;
    app_queued_unknown_ = activity.queued_unknown;
    app_active_ = std::move(active);
}

nlohmann::ordered_json TransferBoard::snapshot(const FinderPendingSource& finder) {
    // The drive's pending list is read without the board lock, so a slow source never holds
    // up progress reports.
    auto pending = finder ? finder() : std::nullopt;
    if (!pending) {
        set_finder_queued(0, {}, 0, 0);
    } else {
        std::vector<std::string> downloading;
        {
            std::lock_guard lock(mutex_);
            for (const auto& row : finder_active_)
                if (row.direction == "download") downloading.push_back(row.id);
        }
        std::vector<QueuedRow> rows;
        std::uint64_t bytes = 0;
        std::uint32_t unknown = 0;
        for (auto& item : *pending) {
            if (std::find(downloading.begin(), downloading.end(), "finder-down:" + item.path) != downloading.end())
                continue;
            if (item.size > 0) bytes = add_saturating(bytes, item.size);
            else unknown = add_saturating(unknown, std::uint32_t{1});
            rows.push_back({"finder-wait:" + item.path, "download", last_segment(item.path), "Finder", item.size});
        }
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(rows.size(), std::numeric_limits<std::uint32_t>::max()));
        set_finder_queued(count, std::move(rows), bytes, unknown);
    }

    std::lock_guard lock(mutex_);
    std::uint64_t remaining = add_saturating(finder_queued_bytes_, app_queued_bytes_);
    std::uint32_t unknown = add_saturating(finder_queued_unknown_, app_queued_unknown_);
    nlohmann::ordered_json active = nlohmann::ordered_json::array();
    for (const auto* rows : {&finder_active_, &app_active_}) {
        for (const auto& row : *rows) {
            if (row.done < row.total) remaining = add_saturating(remaining, row.total - row.done);
            if (row.total == 0) unknown = add_saturating(unknown, std::uint32_t{1});
            active.push_back(active_json(row));
        }
    }

    std::optional<double> rate;
    if (!samples_.empty()) {
        const auto span = samples_.back().at - samples_.front().at;
        const double elapsed = span.count() > 0 ? std::chrono::duration<double>(span).count() : 0.0;
        if (elapsed >= kMinElapsedSeconds) {
            const auto bytes = samples_.back().total > samples_.front().total ? samples_.back().total - samples_.front().total : 0;
            const double per_second = static_cast<double>(bytes) / elapsed;
            if (per_second >= kMinRate) rate = per_second;
        }
    }

    nlohmann::ordered_json waiting = nlohmann::ordered_json::array();
    for (const auto* rows : {&finder_queued_rows_, &app_queued_rows_})
        for (const auto& row : *rows)
            if (waiting.size() < kMaxQueuedRows) waiting.push_back(queued_json(row));

    nlohmann::ordered_json reply;
    reply["queued"] = add_saturating(finder_queued_, app_queued_);
    reply["waiting"] = std::move(waiting);
    reply["active"] = std::move(active);
    if (rate && remaining > 0) {
        reply["secondsLeft"] = static_cast<std::uint64_t>(std::ceil(static_cast<double>(remaining) / *rate));
        reply["secondsAreMinimum"] = unknown > 0;
    } else {
        reply["secondsLeft"] = nullptr;
        reply["secondsAreMinimum"] = false;
    }
    return reply;
}

namespace {
struct PendingSourceSlot {
    std::mutex mutex;
    FinderPendingSource source;
};
PendingSourceSlot& pending_source_slot() {
    static PendingSourceSlot slot;
    return slot;
}
}  // namespace

TransferBoard& transfer_board() {
    static TransferBoard board{platform::system_clock()};
    return board;
}

void set_finder_pending_source(FinderPendingSource source) {
    auto& slot = pending_source_slot();
    std::lock_guard lock(slot.mutex);
    slot.source = std::move(source);
}

FinderPendingSource finder_pending_source() {
    auto& slot = pending_source_slot();
    std::lock_guard lock(slot.mutex);
    return slot.source;
}

}  // namespace fl::storage

/*
 * Uploads a large file in parts. upload_multipart plans the parts, has the service start the
 * upload and runs a PartRun on a strand, then finishes the upload with the collected SHA-1 digests
 * or cancels it. The run is a loop that starts parts, fetches part URLs in batches and takes one
 * finished task at a time from an inbox. Blocking work goes to the blocking pool, while the run's
 * own state is touched on the strand alone. The first failure ends the run, and parts in flight
 * are drained before the cancel is sent.
 */
#include "storage/multipart_upload.hpp"

#include "finder/availability.hpp"
#include "net/url.hpp"
#include "net/url_checks.hpp"
#include "storage/blocking_pool.hpp"
#include "storage/part_plan.hpp"
#include "storage/service_api.hpp"
#include "storage/transfer_board.hpp"
#include "storage/upload_body.hpp"
#include "storage/upload_common.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/redirect_error.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <deque>
#include <map>

namespace fl::storage {

namespace {

using bridge::BridgeError;
using finder::UploadUrl;

// Serves both as the largest request and as the queue length at which no more are asked for. A
// request made with 31 URLs queued can therefore bring the queue to 63.
constexpr std::size_t kUrlBatch = 32;
constexpr std::uint64_t kSecondPerBytes = 65'536;
constexpr std::uint64_t kBaseSeconds = 1'200;
constexpr std::uint64_t kMaxExtraSeconds = 6'000;

BridgeError no_upload_part() { return BridgeError::storage(std::string{kNoUploadPart}, 503); }
BridgeError part_stopped() { return BridgeError::storage(std::string{kPartStopped}); }

// What the start of the large file gave.
struct LargeFile {
    std::string file_id;
    std::string object_key;
    std::string virtual_path;
};

// What one part needs, held by value or shared ownership, so its coroutine borrows nothing from
// the PartRun. The index counts from 0.
struct PartTask {
    std::size_t index = 0;
    FilePart part;
    UploadUrl url;
    std::shared_ptr<finder::FinderBridgeState> state;
    StorageSession session;
    std::string file_id;
    UploadRequest request;
    net::CancelToken cancel;
};

struct PartDigest {
    std::size_t index = 0;
    std::string sha1;
};
using PartResult = std::expected<PartDigest, BridgeError>;
using UrlsResult = std::expected<std::vector<UploadUrl>, BridgeError>;

// One finished task of the run: a part (index) or the part-URL request.
struct Event {
    enum class Kind { Part, Urls } kind = Kind::Part;
    std::size_t index = 0;
    bool crashed = false;
    PartResult part;
    UrlsResult urls;
};

// Where finished tasks report. Everything of one run happens on one strand, so it needs no
// lock; a push between the empty check and the wait is seen by the check of the next turn.
class Inbox {
public:
    explicit Inbox(const asio::any_io_executor& executor) : bell_(executor) {}

    void push(Event event) {
        events_.push_back(std::move(event));
        // Wakes a waiting next(). With no one waiting it does nothing, and the event is found in
        // the queue later.
        bell_.cancel();
    }

    asio::awaitable<Event> next() {
        while (events_.empty()) {
            // The timer serves as a bell and is not meant to expire. A push cancels the wait, the
            // resulting error is ignored, and the loop looks at the queue again.
            bell_.expires_at(asio::steady_timer::time_point::max());
            std::error_code ignored;
            co_await bell_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
        Event event = std::move(events_.front());
        events_.pop_front();
        co_return event;
    }

private:
    std::deque<Event> events_;
    asio::steady_timer bell_;
};

// One attempt of one part, on the blocking pool.
std::expected<std::string, AttemptFailure> send_part(const PartTask& task, const UploadUrl& url) {
    if (!net::object_store_url(url.url, net::ObjectStoreUse::Upload))
        return std::unexpected(AttemptFailure{BridgeError::storage(std::string{kAddressRefused})});
    auto body = UploadFileBody::open(
        task.request.local_file, {task.part.offset, task.part.length, task.request.size, TrailingDigest::Sha1, {}});
    if (!body)
        return std::unexpected(AttemptFailure{BridgeError::storage("Could not read the local file: " + body.error()), true});

    ObjectStoreSend send;
    send.url = url.url;
    send.headers = {{"Authorization", std::string{net::trim(url.token)}},
                    {"X-Bz-Part-Number", std::to_string(task.index + 1)},
                    {"X-Bz-Content-Sha1", "hex_digits_at_end"}};
    send.body = UploadFileBody::produced(*body);
    send.time_limit = part_time_limit(task.part.length);
    // Points into the body, which this function keeps until the send has returned.
    send.local_failure = &(*body)->local_failure();
    auto sent = send_to_object_store(std::move(send), task.cancel);
    if (!sent) return std::unexpected(sent.error());
    // Without a digest the body was not produced to its end, so even an accepted send counts as a
    // failure.
    if (!(*body)->digest()) return std::unexpected(AttemptFailure{BridgeError::storage(std::string{kUploadEndedEarly})});
    return *(*body)->digest();
}

// A part with its slot held through both attempts; a retryable first failure gets a fresh URL.
asio::awaitable<PartResult> upload_part(PartTask task) {
    auto pacer = task.state->pacer;
    // Waits here until the pacer grants a slot. The slot is a local of the coroutine and is given
    // back on every way out.
    TransferSlot slot = co_await pacer->acquire_transfer_slot();
    UploadUrl url = task.url;
    std::expected<std::string, AttemptFailure> sent;
    for (int attempt = 1;; ++attempt) {
        sent = co_await run_blocking([&] { return send_part(task, url); });
        // Cancellation is looked at before the result, so a send that succeeded after the run was
        // stopped is still reported as stopped.
        if (task.cancel.cancelled()) co_return std::unexpected(part_stopped());
        // Leaves the loop on success, after the second attempt, on a local failure, or on a status
        // that is not retried. A new URL would not help with a local file that cannot be read.
        if (sent || attempt == 2 || sent.error().local || !is_retried_status(sent.error().error.status)) break;
        auto fresh = co_await run_blocking([&] { return request_part_urls(task.session, task.file_id, 1); });
        if (!fresh) {
            // The failed URL request replaces the error of the first attempt and is what the
            // caller sees.
            sent = std::unexpected(AttemptFailure{fresh.error()});
            break;
        }
        // front() is valid because request_part_urls succeeds only with exactly the count asked
        // for, here 1.
        url = std::move(fresh->front());
    }
    if (!sent) {
        // The pacer hears of the final failure only. A first attempt that was followed by a
        // successful second one does not slow it down.
        if (slows_down(sent.error().error.status)) pacer->slow_down_transfers();
        co_return std::unexpected(sent.error().error);
    }
    // Bytes are counted once, after success and for the whole part, so a repeated attempt does not
    // inflate the progress.
    pacer->count_transferred_bytes(task.part.length);
    if (task.request.transfer_id) transfer_board().add_transfer_progress(*task.request.transfer_id, task.part.length);
    co_return PartDigest{task.index, std::move(*sent)};
}

// The parts of one upload, at most as many at once as the pacer has slots. Runs on a strand.
class PartRun {
public:
    PartRun(std::shared_ptr<finder::FinderBridgeState> state, StorageSession session, UploadRequest request,
            LargeFile large, PartPlan plan)
        : state_(std::move(state)), session_(std::move(session)), request_(std::move(request)),
          large_(std::move(large)), plan_(std::move(plan)), sha1s_(plan_.size()) {}

    // Each turn starts what can be started, asks for URLs if needed, and then waits for one event.
    // Returns the digests in part order, or the first failure once no part is running.
    asio::awaitable<std::expected<std::vector<std::string>, BridgeError>> run() {
        executor_ = co_await asio::this_coro::executor;
        inbox_ = std::make_shared<Inbox>(executor_);
        std::optional<BridgeError> failure;
        while (!failure) {
            schedule_parts();
            ask_for_urls();
            // Parts remain, but nothing is running and no URLs are on their way. No event could
            // arrive, so waiting would not end.
            if (next_part_ < plan_.size() && running_.empty() && !url_request_) failure = no_upload_part();
            else if (next_part_ == plan_.size() && running_.empty()) break;
            else failure = take(co_await inbox_->next());
        }
        // Guards the finish request: an empty entry would mean a part without a digest.
        if (!failure && std::ranges::any_of(sha1s_, [](const std::string& s) { return s.empty(); }))
            failure = part_stopped();
        if (!failure) co_return std::move(sha1s_);
        co_await abort_parts();
        co_return std::unexpected(std::move(*failure));
    }

private:
    struct Running {
        // Held by pointer so that its address, to which the coroutine's slot refers, stays the
        // same when Running moves into the map.
        std::unique_ptr<asio::cancellation_signal> signal;
        net::CancelToken cancel;
    };

    // Starts parts in order while a slot and a URL are both at hand. The slot count is read anew
    // on each pass, so a lower limit holds back new parts and leaves running ones alone.
    void schedule_parts() {
        while (next_part_ < plan_.size() && running_.size() < state_->pacer->transfer_slots() && !url_queue_.empty()) {
            const std::size_t index = next_part_++;
            Running running{std::make_unique<asio::cancellation_signal>(), net::CancelToken{}};
            PartTask task{index, plan_[index], std::move(url_queue_.front()), state_, session_, large_.file_id,
                          request_, running.cancel};
            url_queue_.pop_front();
            // The completion handler owns the inbox instead of using this, so it can report even
            // if the run is gone.
            asio::co_spawn(executor_, upload_part(std::move(task)),
                           asio::bind_cancellation_slot(running.signal->slot(),
                                                        [inbox = inbox_, index](std::exception_ptr error, PartResult result) {
                                                            inbox->push({Event::Kind::Part, index, error != nullptr,
                                                                         std::move(result), {}});
                                                        }));
            // Added after the spawn, yet in time: the part's event is taken by this same
            // coroutine, which has not gone back to waiting.
            running_.emplace(index, std::move(running));
        }
    }

    void ask_for_urls() {
        // One request at a time. For 40 parts the first asks for 32 URLs, and once started parts
        // bring the queue below 32 a second asks for the last 8.
        if (url_request_ || urls_requested_ >= plan_.size() || url_queue_.size() >= kUrlBatch) return;
        const std::size_t count = std::min(plan_.size() - urls_requested_, kUrlBatch);
        // Counted when asked for, not when received. A failed request ends the run, so the count
        // need not be taken back.
        urls_requested_ += count;
        url_request_ = true;
        asio::co_spawn(
            executor_,
            [session = session_, file_id = large_.file_id, count]() -> asio::awaitable<UrlsResult> {
                co_return co_await run_blocking([&] { return request_part_urls(session, file_id, count); });
            },
            [inbox = inbox_](std::exception_ptr error, UrlsResult urls) {
                inbox->push({Event::Kind::Urls, 0, error != nullptr, {}, std::move(urls)});
            });
    }

    // One finished task; the failure that ends the run, if any.
    std::optional<BridgeError> take(Event event) {
        if (event.kind == Event::Kind::Urls) {
            url_request_ = false;
            if (event.crashed) return part_stopped();
            if (!event.urls) return event.urls.error();
            for (auto& url : *event.urls) url_queue_.push_back(std::move(url));
            return std::nullopt;
        }
        // Erased before the result is looked at, so that abort_parts does not wait for a part that
        // has already reported.
        running_.erase(event.index);
        if (event.crashed) return part_stopped();
        if (!event.part) return event.part.error();
        // Parts may finish in any order; the index puts each digest in its place.
        sha1s_[event.part->index] = std::move(event.part->sha1);
        return std::nullopt;
    }

    // Stops every part in flight and waits for them, so that no slot is held after the run. An
    // outstanding URL request is left to end on its own.
    asio::awaitable<void> abort_parts() {
        // Two signals are needed: the token is for a send blocking on a pool thread, the asio
        // signal for whatever the coroutine is awaiting.
        for (auto& [index, running] : running_) {
            running.cancel.cancel();
            running.signal->emit(asio::cancellation_type::terminal);
        }
        while (!running_.empty()) {
            const Event event = co_await inbox_->next();
            // Results no longer matter here, only that each part has reported. A URL reply that
            // arrives meanwhile is dropped.
            if (event.kind == Event::Kind::Part) running_.erase(event.index);
        }
    }

    std::shared_ptr<finder::FinderBridgeState> state_;
    StorageSession session_;
    UploadRequest request_;
    LargeFile large_;
    // Must stay declared before sha1s_, because the constructor sizes that vector from this member
    // after the parameter has been moved from.
    PartPlan plan_;
    std::vector<std::string> sha1s_;
    asio::any_io_executor executor_;
    std::shared_ptr<Inbox> inbox_;
    // URLs not yet tied to a part; the next part to start takes the front one.
    std::deque<UploadUrl> url_queue_;
    std::size_t urls_requested_ = 0;
    // The first part not yet started; equal to the plan's size once all have been.
    std::size_t next_part_ = 0;
    bool url_request_ = false;
    std::map<std::size_t, Running> running_;
};

// Gives nothing unless the mode is "b2-large" and both ids are present, and the caller then
// reports NotUsed. A missing virtual path falls back to the requested destination.
std::optional<LargeFile> read_start(const nlohmann::json& reply, std::string_view destination) {
    if (!reply.is_object() || text_member(reply, "mode") != "b2-large") return std::nullopt;
    LargeFile large{text_member(reply, "fileId"), text_member(reply, "objectKey"), text_member(reply, "virtualPath")};
    if (large.virtual_path.empty()) large.virtual_path = destination;
    if (large.file_id.empty() || large.object_key.empty()) return std::nullopt;
    return large;
}

// Best effort: the reply is ignored, since the caller already has a failure to report.
void cancel_large(const StorageSession& session, const std::string& file_id) {
    (void)app_api_post(session, "/api/storage/upload-large-cancel", {{"fileId", file_id}});
}

// The finish, tried as often as a single upload's completion. An unconfirmed finish cancels
// the upload, so its text must not claim the file is in storage.
asio::awaitable<std::expected<UploadOutcome, BridgeError>> finish_large(
    std::shared_ptr<finder::FinderBridgeState> state, const StorageSession& session, const UploadRequest& request,
    const LargeFile& large, std::vector<std::string> sha1s) {
    const nlohmann::json body = {{"fileId", large.file_id},
                                 {"objectKey", large.object_key},
                                 {"partSha1s", std::move(sha1s)},
                                 {"size", request.size},
                                 {"virtualPath", large.virtual_path}};
    asio::steady_timer pause{co_await asio::this_coro::executor};
    // A missing or unconfirmed reply is tried again after a pause, up to kConfirmTries times. A
    // stopped reply ends the loop at once with the quota refusal.
    for (int tries = 1;; ++tries) {
        const auto reply =
            co_await run_blocking([&] { return app_api_post(session, "/api/storage/upload-large-finish", body); });
        if (reply && is_stopped_reply(*reply)) co_return std::unexpected(quota_refusal(*state, session));
        if (reply && true_member(*reply, "ok")) co_return UploadOutcome::Uploaded;
        pause.expires_after(kConfirmPause);
        co_await pause.async_wait(asio::use_awaitable);
        if (tries == kConfirmTries) break;
    }
    // The lambda returns true because run_blocking needs a default-constructible result, which
    // void is not.
    co_await run_blocking([&] { cancel_large(session, large.file_id); return true; });
    co_return std::unexpected(BridgeError::storage(std::string{kLargeNotConfirmed}, 502));
}

}  // namespace

// One second per 64 KiB on top of 1,200, with the extra capped at 6,000. A part of 104,857,600
// bytes gets 1,200 + 1,600 = 2,800 seconds, and no part gets more than 7,200.
std::chrono::seconds part_time_limit(std::uint64_t length) {
    return std::chrono::seconds{kBaseSeconds + std::min(length / kSecondPerBytes, kMaxExtraSeconds)};
}

// All or nothing: entries without a URL or token are dropped, and a count that then differs from
// the request fails the whole call. With 32 asked for and 31 usable, none are returned.
std::expected<std::vector<UploadUrl>, BridgeError> request_part_urls(const StorageSession& session,
                                                                    std::string_view file_id, std::size_t count) {
    const auto reply =
        app_api_post(session, "/api/storage/upload-part-urls", {{"count", count}, {"fileId", std::string{file_id}}});
    if (!reply || !reply->is_object()) return std::unexpected(no_upload_part());
    std::vector<UploadUrl> urls;
    const nlohmann::json parts = reply->value("parts", nlohmann::json::array());
    if (parts.is_array()) {
        for (const auto& part : parts) {
            UploadUrl url{text_member(part, "uploadUrl"), text_member(part, "authorizationToken")};
            if (!url.url.empty() && !url.token.empty()) urls.push_back(std::move(url));
        }
    }
    if (urls.size() != count) return std::unexpected(no_upload_part());
    return urls;
}

asio::awaitable<std::expected<UploadOutcome, BridgeError>> upload_multipart(
    std::shared_ptr<finder::FinderBridgeState> state, StorageSession session, UploadRequest request) {
    auto plan = plan_parts(request.size);
    if (!plan) {
        // No plan has two meanings, told apart by size: small enough for a single upload, or over
        // the part limit.
        if (request.size <= kSingleUploadMax) co_return UploadOutcome::NotUsed;
        co_return std::unexpected(BridgeError::quota(std::string{kOverPartLimit}));
    }
    const nlohmann::json start_body = {{"directory", std::string{finder::parent_storage_path(request.destination)}},
                                       {"fileName", last_segment(request.destination)},
                                       {"size", request.size}};
    const auto start =
        co_await run_blocking([&] { return app_api_post(session, "/api/storage/upload-large", start_body); });
    // No reply at all is kept apart from a reply that declines, which becomes a quota refusal or
    // NotUsed below.
    if (!start) co_return UploadOutcome::ServiceUnavailable;
    if (is_stopped_reply(*start)) co_return std::unexpected(quota_refusal(*state, session));
    auto large = read_start(*start, request.destination);
    if (!large) co_return UploadOutcome::NotUsed;

    // The run and its parts share this strand, which is what lets the inbox and the run's queues
    // go without a lock.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto run = std::make_shared<PartRun>(state, session, request, *large, std::move(*plan));
    // The lambda holds the shared pointer, so the PartRun lives as long as its coroutine.
    auto start_run = [run] { return run->run(); };
    auto sha1s = co_await asio::co_spawn(strand, std::move(start_run), asio::use_awaitable);
    if (!sha1s) {
        // Sent after run() has returned, when no part of this upload is still being sent.
        co_await run_blocking([&] { cancel_large(session, large->file_id); return true; });
        co_return std::unexpected(sha1s.error());
    }
    co_return co_await finish_large(state, session, request, *large, std::move(*sha1s));
}

}  // namespace fl::storage

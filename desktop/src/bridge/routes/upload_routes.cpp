// POST /v1/upload-enqueue (a file the extension staged, uploaded later by a job) and POST
// /v1/upload (a body the transport streamed into a temporary file, uploaded at once).
#include "bridge/routes/body_fields.hpp"
#include "bridge/routes/routes.hpp"
#include "bridge/storage_path.hpp"
#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/upload_queue.hpp"
#include "finder/upload_staging.hpp"
#include "platform/utf8.hpp"
#include "storage/blocking_pool.hpp"
#include "storage/current_session.hpp"
#include "storage/storage_upload.hpp"
#include "storage/transfer_board.hpp"

#include <chrono>
#include <system_error>

namespace fl::bridge::routes {

namespace {

// The requested size: a non-negative JSON integer, else 0.
std::uint64_t requested_size(const nlohmann::json& body) {
    // The unsigned test comes first because values above the signed 64-bit maximum fit only there.
    // A size of -5, 3.5 or "12" gives 0, which the enqueue route takes as no size stated and does
    // not compare with the staged file.
    const nlohmann::json& size = body_field(body, "size");
    if (size.is_number_unsigned()) return size.get<std::uint64_t>();
    if (size.is_number_integer() && size.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(size.get<std::int64_t>());
    return 0;
}

// Asks the quota gate whether `size` more bytes may be queued, counting what `queued_bytes`
// already holds. Once admitted, the bytes are part of that count, so a caller that then fails to
// queue the job must subtract them again.
std::expected<void, BridgeError> admit_queued(finder::FinderBridgeState& state, const storage::StorageSession& session,
                                              std::uint64_t size) {
    const storage::QuotaRefusal refusal{state.storage_limit_at, state.app.events, state.clock};
    return state.quota_gate.admit(session, size, state.queued_bytes, refusal);
}

// Ends what the route began, on every way out.
struct RouteHolds {
    // Created once path activity has begun, with an empty `board_id` until the board entry exists.
    // The destructor therefore ends the activity in every case and finishes a transfer only if one
    // was started. It covers error returns as well as exceptions thrown while the upload is
    // awaited.
    finder::FinderBridgeState& state;
    std::string path;
    std::string board_id;
    ~RouteHolds() {
        if (!board_id.empty()) storage::transfer_board().finish_transfer(board_id);
        finder::end_path_activity(state, path);
    }
};

// A streamed upload waits while staged jobs of its destination are queued or running, so that
// the newest bytes land last.
asio::awaitable<void> wait_for_jobs_of(finder::FinderBridgeState& state, std::string_view path) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Polls every 50 ms and returns without any delay when no job is headed for the path. The
    // timer suspends the coroutine instead of blocking its thread, so other work on the executor
    // goes on during the wait.
    while (finder::upload_job_headed_for(state, path)) {
        timer.expires_after(std::chrono::milliseconds(50));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

// Describes the file as just uploaded, without asking storage. One clock reading serves both
// `mtime` and `version`, so the two agree: 2048 bytes at second 1700000000 give the version
// "1700000000:2048". The policy comes from the pins as they stand at this moment.
finder::FinderItemRecord uploaded_record(finder::FinderBridgeState& state, const std::string& path, std::uint64_t size) {
    const std::string now = std::to_string(finder::unix_now(state.clock));
    finder::FinderItemRecord record;
    record.path = path;
    record.name = std::string{storage_path_name(path)};
    record.directory = false;
    record.size = static_cast<std::int64_t>(size);
    record.mtime = now;
    record.version = now + ":" + std::to_string(size);
    record.policy = state.pins.with([&](const finder::Pins& pins) { return finder::policy_for_path(path, pins); });
    record.presence = "downloaded";
    return record;
}

// Ties the board entry to the object's lifetime: the constructor begins the transfer and the
// destructor finishes it, however the body's streaming ends. Progress updates are kept out of the
// rate count.
class BoardUploadHold final : public UploadHold {
public:
    BoardUploadHold(std::string_view path, std::uint64_t total)
        : id_(storage::transfer_board().begin_transfer("finder-up:" + std::string{path}, "queued",
                                                       std::string{storage_path_name(path)}, total)) {}
    ~BoardUploadHold() override { storage::transfer_board().finish_transfer(id_); }
    void progress(std::uint64_t done, std::uint64_t total) override {
        storage::transfer_board().set_transfer_progress(id_, done, total, storage::TransferBoard::CountRate::No);
    }

private:
    std::string id_;
};

}  // namespace

std::unique_ptr<UploadHold> begin_finder_upload_hold(std::string_view path, std::uint64_t total) {
    return std::make_unique<BoardUploadHold>(path, total);
}

RouteTask upload_enqueue_route(RouteCall& call) {
    auto body = request_body(call.request);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto path = body_path(*body);
    if (!path) co_return std::unexpected(std::move(path.error()));
    // The storage root and paths without a last name cannot be the destination of a file.
    if (*path == finder::storage_root || storage_path_name(*path).empty())
        co_return std::unexpected(BridgeError::bad_request("Choose a file."));
    const std::string local_path = body_text(*body, "localPath");
    const std::uint64_t requested = requested_size(*body);

    auto staged = finder::check_staged_upload(local_path);
    if (!staged) co_return std::unexpected(std::move(staged.error()));
    // The size on disk is the one used from here on; the requested size only guards against a
    // staged file that differs from what the extension meant to send. With 0 requested, any size
    // on disk passes.
    const std::uint64_t size = finder::file_size_or_zero(*staged);
    if (requested != 0 && requested != size)
        co_return std::unexpected(BridgeError::bad_request("The staged upload was the wrong size."));

    auto session = call.state.session.with(storage::current_session);
    if (!session) co_return std::unexpected(std::move(session.error()));
    finder::FinderBridgeState& state = call.state;
    // The quota check may block, so it runs off the coroutine's thread. The lambda borrows locals
    // by reference, which holds because this frame stays suspended until the call has finished.
    auto admitted = co_await storage::run_blocking([&] { return admit_queued(state, *session, size); });
    if (!admitted) co_return std::unexpected(std::move(admitted.error()));

    // A file name that is not valid UTF-8 is left empty in the job; the staged path still leads to
    // the file.
    const std::string name = staged->filename().native();
    finder::UploadJob job{platform::is_valid_utf8(name) ? name : "", *path, *staged, size, true};
    // The sidecar is written before the job is queued. If that fails, the admitted bytes are given
    // back, or they would go on counting against later uploads.
    if (auto written = finder::write_upload_sidecar(job); !written) {
        state.subtract_queued_bytes(size);
        co_return std::unexpected(std::move(written.error()));
    }
    // The item is marked and its activity begun before the job is queued, so a worker that starts
    // at once finds both in place.
    const finder::FinderItemRecord record = finder::mark_uploading(state, *path, size);
    finder::begin_path_activity(state, *path);
    finder::enqueue_upload(state, std::move(job));
    co_return JsonText::raw(finder::item_record_json(record));
}

RouteTask upload_route(RouteCall& call) {
    auto path = query_storage_path(call.request.query);
    if (!path) co_return std::unexpected(std::move(path.error()));
    if (!call.request.upload_file) co_return std::unexpected(BridgeError::bad_request("The uploaded file was empty."));
    const std::filesystem::path file = *call.request.upload_file;
    const std::uint64_t size = finder::file_size_or_zero(file);
    // A body cut short must not replace the file in storage, so the declared length has to equal
    // the bytes received. The temporary file is removed here because no later step will use it; an
    // error while removing it does not change the reply.
    if (content_length(call.request.headers) != size) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        co_return std::unexpected(BridgeError::bad_request("The upload ended before the whole file arrived."));
    }
    co_await wait_for_jobs_of(call.state, *path);

    finder::begin_path_activity(call.state, *path);
    // Declared right after the activity begins, so that every later exit ends it, including a
    // failure to open the board entry.
    RouteHolds holds{call.state, *path, {}};
    auto& board = storage::transfer_board();
    holds.board_id = board.begin_transfer("finder-up:" + *path, "upload", std::string{storage_path_name(*path)}, size);
    board.mark_transfer_upload(holds.board_id);
    // Named arguments: GCC 12 may destroy temporaries of a co_await expression twice.
    storage::UploadRequest request{*path, file, holds.board_id, size, storage::QuotaCheck::Run};
    auto uploaded = co_await storage::upload_to_storage(call.shared, call.session, std::move(request));
    if (!uploaded) co_return std::unexpected(std::move(uploaded.error()));

    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    // Built only after storage has accepted the file. The same version goes into the presence and
    // the reply, so Finder and the local state agree on it.
    const finder::FinderItemRecord record = uploaded_record(call.state, *path, size);
    finder::remember_sizes(call.state, std::span{&record, 1});
    finder::set_presence(call.state, *path, "downloaded", record.version);
    co_return JsonText::raw(finder::item_record_json(record));
}

}  // namespace fl::bridge::routes

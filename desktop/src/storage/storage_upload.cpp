/*
 * Uploads one local file by the first route that takes it: multipart, a single send to the object
 * store, or the storage server's own upload. upload_to_storage drives the order; a route that
 * declines lets the next one try, while a real failure ends the upload. For a single send,
 * choose_upload_url gets an address, send_single sends the bytes, and complete_upload must then
 * have the service confirm the object before the upload counts as done. Address and token pairs
 * that are unused or have just worked are kept in a pool shared through the bridge state. Blocking
 * calls run through run_blocking while the coroutines wait.
 */
#include "storage/storage_upload.hpp"

#include "bridge/storage_path.hpp"
#include "finder/availability.hpp"
#include "net/url.hpp"
#include "net/url_checks.hpp"
#include "storage/blocking_pool.hpp"
#include "storage/multipart_upload.hpp"
#include "storage/part_plan.hpp"
#include "storage/quota_check.hpp"
#include "storage/service_api.hpp"
#include "storage/storage_server.hpp"
#include "storage/transfer_board.hpp"
#include "storage/upload_body.hpp"
#include "storage/upload_common.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace fl::storage {

namespace {

using bridge::BridgeError;
using Result = std::expected<void, BridgeError>;

constexpr std::size_t kPoolSize = 8;
constexpr std::chrono::milliseconds kStorageServerLimit{600'000};

// Where a single upload goes after its upload session.
struct SessionChoice {
    // StorageServer is the default, so the returns below that leave the route alone choose the
    // storage server without an error.
    enum class Route { ObjectStore, StorageServer, Failed } route = Route::StorageServer;
    finder::UploadUrl url;
    std::string file_name;
    std::string object_key;
    std::string virtual_path;
    BridgeError error;
};

// file_id is empty when the store accepted the file but its reply was not valid JSON; the file
// still counts as sent.
struct SentFile {
    std::string file_id;
};

nlohmann::json session_body(const UploadRequest& request, bool reuse) {
    nlohmann::json body = {{"directory", std::string{finder::parent_storage_path(request.destination)}},
                           {"fileName", last_segment(request.destination)},
                           {"size", request.size}};
    // Set only when a pooled pair is at hand, because a reply without an address of its own can
    // then still be used.
    if (reuse) body["reuseUploadUrl"] = true;
    return body;
}

// Steps 1 to 6 of an attempt: ask for an upload session and choose the URL. The pooled pair
// goes back to the pool on every way out that does not use it.
SessionChoice choose_upload_url(finder::FinderBridgeState& state, const StorageSession& session,
                                const UploadRequest& request, std::optional<finder::UploadUrl> pooled) {
    const auto put_back = [&] {
        if (pooled) keep_upload_url(state, std::move(pooled->url), std::move(pooled->token));
        // The strings have been moved out, so the optional is emptied to keep the pair from being
        // used again by the branches below.
        pooled.reset();
    };
    SessionChoice choice;
    const auto reply = app_api_post(session, "/api/storage/upload-session", session_body(request, pooled.has_value()));
    // A missing or empty reply is no failure of the upload: the default route stands.
    if (!reply || !reply->is_object() || reply->empty()) {
        put_back();
        return choice;
    }
    if (is_stopped_reply(*reply)) {
        put_back();
        choice.route = SessionChoice::Route::Failed;
        choice.error = quota_refusal(state, session);
        return choice;
    }
    if (text_member(*reply, "mode") != "b2") {
        put_back();
        return choice;
    }
    finder::UploadUrl given{text_member(*reply, "uploadUrl"), text_member(*reply, "authorizationToken")};
    // A complete pair from the reply wins and the pooled one goes back. If the URL or the token is
    // missing, the pooled pair is used; with no pooled pair either, the storage server takes the
    // file.
    if (!given.url.empty() && !given.token.empty()) {
        choice.url = std::move(given);
        put_back();
    } else if (pooled) {
        choice.url = std::move(*pooled);
        pooled.reset();
    } else {
        return choice;
    }
    choice.file_name = text_member(*reply, "fileName");
    choice.object_key = text_member(*reply, "objectKey");
    choice.virtual_path = text_member(*reply, "virtualPath");
    // Only an absent virtualPath is replaced by the destination; one that is present but empty
    // stays as it is.
    if (!reply->contains("virtualPath")) choice.virtual_path = request.destination;
    // The send needs the file name and the confirmation needs the object key. Without both, the
    // address goes unused into the pool and the file to the storage server.
    if (choice.file_name.empty() || choice.object_key.empty()) {
        keep_upload_url(state, std::move(choice.url.url), std::move(choice.url.token));
        return choice;
    }
    choice.route = SessionChoice::Route::ObjectStore;
    return choice;
}

// Steps 8 to 12 of an attempt: the send itself, on the blocking pool, holding a slot.
std::expected<SentFile, AttemptFailure> send_single(const SessionChoice& choice, const UploadRequest& request) {
    // Checked right before the token is sent, so pooled addresses pass the same test as fresh
    // ones.
    if (!net::object_store_url(choice.url.url, net::ObjectStoreUse::Upload))
        return std::unexpected(AttemptFailure{BridgeError::storage(std::string{kAddressRefused})});
    const auto token = net::trim(choice.url.token);
    if (token.empty() || !check_b2_file_name(choice.file_name))
        return std::unexpected(AttemptFailure{BridgeError::storage(std::string{kMissingFileName})});

    UploadBodyRange range{0, request.size, request.size, TrailingDigest::None, {}};
    if (request.transfer_id) {
        // Copies the id and the size, so the callback does not depend on the request while the
        // body is being read.
        range.on_progress = [id = *request.transfer_id, total = request.size](std::uint64_t sent) {
            transfer_board().set_transfer_progress(id, sent, total, TransferBoard::CountRate::Yes);
        };
    }
    auto body = UploadFileBody::open(request.local_file, std::move(range));
    // The final true marks the failure as local, which stops the caller from trying again: a new
    // address would not make the file readable.
    if (!body)
        return std::unexpected(AttemptFailure{BridgeError::storage("Could not read the local file: " + body.error()), true});

    ObjectStoreSend send;
    send.url = choice.url.url;
    // The third header tells the store not to verify a SHA-1, in keeping with TrailingDigest::None
    // above; the body carries no digest.
    send.headers = {{"Authorization", std::string{token}},
                    {"X-Bz-File-Name", choice.file_name},
                    {"X-Bz-Content-Sha1", "do_not_verify"},
                    {"Content-Type", "b2/x-auto"}};
    send.body = UploadFileBody::produced(*body);
    // Points into the body object, so body must stay in scope until the send has returned.
    send.local_failure = &(*body)->local_failure();
    auto text = send_to_object_store(std::move(send), {});
    if (!text) return std::unexpected(text.error());
    // Parsing without exceptions: the bytes are already stored, and a malformed reply must not
    // turn that into a failure.
    const auto reply = nlohmann::json::parse(*text, nullptr, false);
    return SentFile{reply.is_discarded() ? std::string{} : text_member(reply, "fileId")};
}

struct SingleOutcome {
    enum class Kind { Sent, StorageServer, Failed } kind = Kind::StorageServer;
    std::string file_id;
    std::string object_key;
    std::string virtual_path;
    BridgeError error;
};

// Step 6: at most two attempts at the object store.
asio::awaitable<SingleOutcome> single_object_store_upload(std::shared_ptr<finder::FinderBridgeState> state,
                                                          const StorageSession& session, const UploadRequest& request) {
    // Offered to the first attempt only. The exchange in the loop empties this, so a second
    // attempt goes without the reuse flag and depends on a pair from the service.
    std::optional<finder::UploadUrl> pooled = take_upload_url(*state);
    for (int attempt = 1;; ++attempt) {
        // Lambdas handed to co_await capture only references: GCC 12 mishandles owning
        // captures of temporaries in a co_await expression.
        std::optional<finder::UploadUrl> offered = std::exchange(pooled, std::nullopt);
        auto choice =
            co_await run_blocking([&] { return choose_upload_url(*state, session, request, std::move(offered)); });
        if (choice.route == SessionChoice::Route::StorageServer) co_return SingleOutcome{};
        if (choice.route == SessionChoice::Route::Failed)
            co_return SingleOutcome{SingleOutcome::Kind::Failed, {}, {}, {}, choice.error};

        std::expected<SentFile, AttemptFailure> sent;
        {
            // Held for the send alone and given up at the end of this block, so neither asking for
            // an address nor preparing a retry occupies a slot.
            TransferSlot slot = co_await state->pacer->acquire_transfer_slot();
            sent = co_await run_blocking([&] { return send_single(choice, request); });
            if (sent) state->pacer->count_transferred_bytes(request.size);
            else if (slows_down(sent.error().error.status)) state->pacer->slow_down_transfers();
        }
        if (sent) {
            // Only a pair that has just worked comes back after a send. It joins the end of the
            // pool, so older pairs are taken first.
            keep_upload_url(*state, std::move(choice.url.url), std::move(choice.url.token));
            co_return SingleOutcome{SingleOutcome::Kind::Sent, sent->file_id, choice.object_key, choice.virtual_path, {}};
        }
        // The pair that failed is dropped: the next attempt asks for a fresh one.
        if (attempt == 1 && !sent.error().local && is_retried_status(sent.error().error.status)) continue;
        // Reached by a local failure, by a status that is not retried and by a second failure of
        // any kind; the error reported is that of the latest attempt.
        co_return SingleOutcome{SingleOutcome::Kind::Failed, {}, {}, {}, sent.error().error};
    }
}

// Step 7: tell the service the object is there, at most three times.
asio::awaitable<Result> complete_upload(std::shared_ptr<finder::FinderBridgeState> state, const StorageSession& session,
                                        const UploadRequest& request, const SingleOutcome& sent) {
    // Built once, so each try reports the same object.
    const nlohmann::json body = {{"fileId", sent.file_id},
                                 {"objectKey", sent.object_key},
                                 {"size", request.size},
                                 {"virtualPath", sent.virtual_path}};
    asio::steady_timer pause{co_await asio::this_coro::executor};
    for (int tries = 1;; ++tries) {
        const auto reply =
            co_await run_blocking([&] { return app_api_post(session, "/api/storage/upload-complete", body); });
        // A stopped answer is final and ends the tries at once. No answer, or one without a true
        // "ok", leads to the pause and another try.
        if (reply && is_stopped_reply(*reply)) co_return std::unexpected(quota_refusal(*state, session));
        if (reply && true_member(*reply, "ok")) co_return Result{};
        pause.expires_after(kConfirmPause);
        co_await pause.async_wait(asio::use_awaitable);
        if (tries == kConfirmTries) co_return std::unexpected(BridgeError::storage(std::string{kUsageNotUpdated}, 502));
    }
}

// Ignores case, so "Quota exceeded" matches. The unsigned char matters: std::tolower is undefined
// for negative values other than EOF.
bool mentions_quota(std::string_view text) {
    std::string lower{text};
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("quota") != std::string::npos;
}

// Step 8: the storage server's own upload, for empty files and when no object-store URL came.
Result storage_server_upload(finder::FinderBridgeState& state, const StorageSession& session,
                             const UploadRequest& request) {
    auto body = UploadFileBody::open(request.local_file,
                                     {0, request.size, request.size, TrailingDigest::None, {}, kStorageServerReadSize});
    if (!body) return std::unexpected(BridgeError::storage("Could not read the local file: " + body.error()));
    StorageServerRequest description;
    description.method = "POST";
    description.endpoint = "files/upload?path=" + percent_encode(request.destination);
    description.time_limit = kStorageServerLimit;
    description.content_type = "application/octet-stream";
    // attach_body copies this into the produced body as its length. For an empty file it is 0, and
    // the request still carries a produced body.
    description.content_length = request.size;
    description.body = UploadFileBody::produced(*body);
    auto reply = storage_server_request(session, std::move(description));
    if (!reply) {
        // A file that fails while being read also makes the send fail. The body's own record is
        // asked first, so the error names the local file and not an unreachable server.
        if (const auto& local = (*body)->local_failure()) return std::unexpected(BridgeError::storage(*local));
        return std::unexpected(reply.error());
    }
    const int status = reply->status();
    if (status >= 200 && status <= 299) return {};
    const std::string text = net::read_reply_text(*reply);
    // Either sign is enough: a 413 with any text, or any other refusing status whose text names
    // the quota.
    if (status == 413 || mentions_quota(text)) return std::unexpected(quota_refusal(state, session));
    return std::unexpected(refusal_error(status, text));
}

BridgeError over_single_limit() { return BridgeError::storage(std::string{kOverSingleLimit}, 502); }

}  // namespace

void keep_upload_url(finder::FinderBridgeState& state, std::string url, std::string token) {
    // Half-filled pairs never enter the pool, so callers may pass on whatever they hold without
    // testing it.
    if (url.empty() || token.empty()) return;
    state.upload_url_pool.with([&](std::deque<finder::UploadUrl>& pool) {
        // With eight pairs held, a ninth pushes out the one that has waited longest.
        if (pool.size() >= kPoolSize) pool.pop_front();
        pool.push_back({std::move(url), std::move(token)});
    });
}

std::optional<finder::UploadUrl> take_upload_url(finder::FinderBridgeState& state) {
    return state.upload_url_pool.with([](std::deque<finder::UploadUrl>& pool) -> std::optional<finder::UploadUrl> {
        if (pool.empty()) return std::nullopt;
        auto oldest = std::move(pool.front());
        pool.pop_front();
        return oldest;
    });
}

bool check_b2_file_name(std::string_view name) {
    const auto trimmed = net::trim(name);
    if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) return false;
    // Segments are judged in decoded form, since "a/%2E%2E/b" means "a/../b" and is refused like
    // it.
    const std::string decoded = bridge::percent_decode(trimmed);
    std::string_view rest = decoded;
    for (;;) {
        const auto slash = rest.find('/');
        // Without a further slash this is the whole rest. Only exact "." and ".." are refused:
        // "a/..b" passes, and so do empty segments.
        const auto segment = rest.substr(0, slash);
        if (segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

// The parameters are taken by value because the coroutine suspends and a caller's objects might be
// gone when it resumes. The inner coroutines take references to these copies, which is sound only
// while they are awaited here.
asio::awaitable<std::expected<void, BridgeError>> upload_to_storage(std::shared_ptr<finder::FinderBridgeState> state,
                                                                    StorageSession session, UploadRequest request) {
    if (request.quota == QuotaCheck::Run) {
        // Comes before any upload session or byte, so a file that does not fit costs nothing but
        // this question.
        auto fits = co_await run_blocking([&] {
            return fetch_quota(session, request.size, state->queued_bytes.load(),
                               QuotaRefusal{state->storage_limit_at, state->app.events, state->clock});
        });
        if (!fits) co_return std::unexpected(fits.error());
    }
    if (request.size > kSingleUploadMax && !state->multipart_enabled.load()) co_return std::unexpected(over_single_limit());

    // A size for which plan_parts gives no plan skips multipart and goes straight to the single
    // routes.
    if (state->multipart_enabled.load() && plan_parts(request.size)) {
        auto outcome = co_await upload_multipart(state, session, request);
        if (!outcome) co_return std::unexpected(outcome.error());
        if (*outcome == UploadOutcome::Uploaded) co_return Result{};
        // Multipart has left the file unsent, and a file above this size has no other route.
        if (request.size > kSingleUploadMax) co_return std::unexpected(over_single_limit());
        // The flag is shared state: later uploads skip multipart as well, and files above
        // kSingleUploadMax are then refused by the earlier check.
        if (*outcome == UploadOutcome::ServiceUnavailable) state->multipart_enabled.store(false);
    }

    // An empty file goes directly to the storage server. Others get there only when the outcome is
    // StorageServer, which neither test below catches.
    if (request.size > 0) {
        auto sent = co_await single_object_store_upload(state, session, request);
        if (sent.kind == SingleOutcome::Kind::Failed) co_return std::unexpected(sent.error);
        // Once the bytes are in the object store, the confirmation alone decides the result; the
        // file is not sent again to the storage server if it fails.
        if (sent.kind == SingleOutcome::Kind::Sent) co_return co_await complete_upload(state, session, request, sent);
    }
    co_return co_await run_blocking([&] { return storage_server_upload(*state, session, request); });
}

}  // namespace fl::storage

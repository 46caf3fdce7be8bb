// GET /v1/download: the file's bytes streamed to Finder as a chunked reply. A large file of
// known size from the object store goes in ranged pieces (ranged_download.cpp); everything
// else, and a ranged download that fails before Finder got its head, as one GET passed through.
#include "bridge/routes/download_route.hpp"

#include "bridge/bridge_token.hpp"
#include "bridge/routes/ranged_download.hpp"
#include "bridge/storage_path.hpp"
#include "storage/blocking_pool.hpp"
#include "storage/current_session.hpp"
#include "storage/part_plan.hpp"
#include "storage/transfer_board.hpp"

#include <vector>

namespace fl::bridge::routes {

namespace {

using Outcome = std::expected<void, BridgeError>;

constexpr std::uint64_t kProgressStep = 262'144;
// A read gathers at least this much, when storage delivers it, before it goes to Finder.
constexpr std::size_t kPassBlock = 262'144;

// The transfer-board entry of the download, released on every way out.
class DownloadHold {
public:
    DownloadHold(std::string_view path, std::uint64_t size)
        : id_(storage::transfer_board().begin_transfer("finder-down:" + std::string{path}, "download",
                                                       std::string{storage_path_name(path)}, size)) {}
    ~DownloadHold() { storage::transfer_board().finish_transfer(id_); }
    DownloadHold(const DownloadHold&) = delete;
    DownloadHold& operator=(const DownloadHold&) = delete;
    const std::string& id() const { return id_; }

private:
    std::string id_;
};

std::uint64_t known_size(finder::FinderBridgeState& state, const std::string& path) {
    return state.known_sizes.with([&](const auto& sizes) -> std::uint64_t {
        const auto found = sizes.find(path);
        return found == sizes.end() ? 0 : found->second;
    });
}

// Reads until the block is full, the body ends or it fails; what was read before a failure
// still counts.
struct Gathered {
    std::size_t length = 0;
    std::optional<net::HttpError> error;
};
Gathered gather(net::HttpReply& reply, std::vector<char>& block) {
    Gathered gathered;
    while (gathered.length < kPassBlock) {
        auto got = reply.read(std::span{block.data() + gathered.length, block.size() - gathered.length});
        if (!got) {
            gathered.error = std::move(got.error());
            break;
        }
        if (*got == 0) break;
        gathered.length += *got;
    }
    return gathered;
}

class ProgressCounter {
public:
    ProgressCounter(finder::FinderBridgeState& state, const std::string& hold) : state_(state), hold_(hold) {}
    void add(std::uint64_t bytes) {
        counted_ += bytes;
        if (counted_ >= kProgressStep) flush();
    }
    void flush() {
        if (counted_ == 0) return;
        state_.pacer->count_transferred_bytes(counted_);
        storage::transfer_board().add_transfer_progress(hold_, counted_);
        counted_ = 0;
    }

private:
    finder::FinderBridgeState& state_;
    const std::string& hold_;
    std::uint64_t counted_ = 0;
};

// The body of an accepted reply, chunk by chunk as it arrives, holding a transfer slot.
asio::awaitable<Outcome> pass_through(FinderLink& link, finder::FinderBridgeState& state, net::HttpReply& reply,
                                      const std::string& hold, std::uint64_t size) {
    storage::TransferSlot slot = co_await state.pacer->acquire_transfer_slot();
    storage::transfer_board().set_transfer_progress(hold, 0, size, storage::TransferBoard::CountRate::Yes);
    if (auto head = co_await link.write_head(); !head) co_return std::unexpected(BridgeError::closed(head.error()));
    ProgressCounter progress(state, hold);
    std::vector<char> block(kPassBlock + 65'536);
    while (true) {
        auto read = [&reply, &block] { return gather(reply, block); };
        const Gathered gathered = co_await storage::run_blocking(read);
        if (gathered.length > 0) {
            progress.add(gathered.length);
            if (auto put = co_await link.write_chunk(std::span{block.data(), gathered.length}); !put)
                co_return std::unexpected(BridgeError::closed(put.error()));
        }
        if (gathered.error) co_return std::unexpected(BridgeError::closed("The download stopped: " + gathered.error->message));
        if (gathered.length == 0) break;
    }
    progress.flush();
    if (auto ended = co_await link.write_end(); !ended) co_return std::unexpected(BridgeError::closed(ended.error()));
    co_return Outcome{};
}

// One GET of the whole file, its status judged, its body passed through.
asio::awaitable<Outcome> single_download(FinderLink& link, const RangedSource& source,
                                         const storage::DownloadSource& from) {
    finder::FinderBridgeState& state = *source.state;
    // The reply travels back as an optional: the pool's result must be default-constructible.
    using Sent = std::expected<std::optional<net::HttpReply>, BridgeError>;
    auto send = [&]() -> Sent {
        const storage::DownloadGet get{from, source.path, storage::download_time_limit(source.size)};
        auto reply = storage::send_download(source.session, get, link.gone());
        if (!reply) return std::unexpected(std::move(reply.error()));
        if (auto status = storage::check_download_status(state, source.session, *reply, storage::RefusalReading::Bridge);
            !status)
            return std::unexpected(std::move(status.error()));
        return std::optional<net::HttpReply>(std::move(*reply));
    };
    auto reply = co_await storage::run_blocking(send);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return co_await pass_through(link, state, **reply, source.hold_id, source.size);
}

asio::awaitable<Outcome> serve_download(std::shared_ptr<finder::FinderBridgeState> state, const BridgeRequest& request,
                                        FinderLink& link) {
    if (auto allowed = check_bridge_token(request.headers, state->token); !allowed)
        co_return std::unexpected(std::move(allowed.error()));
    auto session = state->session.with(storage::current_session);
    if (!session) co_return std::unexpected(std::move(session.error()));
    auto path = query_storage_path(request.query);
    if (!path) co_return std::unexpected(std::move(path.error()));

    const std::uint64_t size = known_size(*state, *path);
    DownloadHold hold(*path, size);
    RangedSource source{state, std::move(*session), {}, *path, size, hold.id()};
    auto ask = [&] { return storage::ask_download(*source.state, source.session, source.path); };
    auto from = co_await storage::run_blocking(ask);
    if (!from) co_return std::unexpected(std::move(from.error()));

    if (*from && storage::plan_parts(size)) {
        source.ticket = **from;
        auto ranged = co_await stream_bridge_download(link, source);
        if (ranged || ranged.error().code == BridgeErrorCode::Closed || ranged.error().code == BridgeErrorCode::Quota)
            co_return ranged;
        if (link.gone().cancelled()) co_return std::unexpected(BridgeError::closed(ranged.error().message));
    }
    co_return co_await single_download(link, source, *from);
}

}  // namespace

asio::awaitable<void> download_route(std::shared_ptr<finder::FinderBridgeState> state, BridgeRequest request,
                                     asio::ip::tcp::socket& socket) {
    FinderLink link(socket);
    auto outcome = co_await serve_download(std::move(state), request, link);
    if (!outcome && outcome.error().code != BridgeErrorCode::Closed && !link.head_sent())
        co_await link.write_error(outcome.error());
}

}  // namespace fl::bridge::routes

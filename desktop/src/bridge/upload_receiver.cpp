// The /v1/upload branch of the transport: a body of up to 10 TB goes to a temporary file, one
// reused 1 MiB buffer at a time, never into memory whole.
#include "bridge/bridge_token.hpp"
#include "bridge/connection_file.hpp"
#include "bridge/request_receiver.hpp"
#include "bridge/storage_path.hpp"
#include "platform/errors.hpp"

#include "bridge/asio.hpp"
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace fl::bridge {

namespace {

constexpr std::size_t kUploadChunk = 1'048'576;

BridgeError store_failure(std::string_view cause) {
    return BridgeError::storage(fmt::format("Could not store the upload: {}", cause));
}

std::expected<void, std::string> write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(platform::errno_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Deletes the file unless released: every failure after it was made leaves nothing behind.
struct RemoveUnlessKept {
    std::filesystem::path path;
    bool keep = false;
    ~RemoveUnlessKept() {
        if (!keep) ::unlink(path.c_str());
    }
};

ReceivedRequest refused(BridgeError error, bool unread, std::unique_ptr<UploadHold> hold = nullptr) {
    ReceivedRequest received;
    received.refusal = std::move(error);
    received.unread = unread;
    received.upload_hold = std::move(hold);
    return received;
}

}  // namespace

asio::awaitable<ReceivedRequest> receive_upload(ConnectionIo& io, const BridgeRoutes& routes, BridgeRequest request,
                                                std::string_view already) {
    const std::uint64_t length = content_length(request.headers);
    if (length > kMaxUploadBytes)
        co_return refused(BridgeError::quota("Files larger than 10 TB are not uploaded from Finder."), true);
    if (auto allowed = check_bridge_token(request.headers, routes.token); !allowed)
        co_return refused(std::move(allowed.error()), true);

    // A destination outside Storage takes no hold; the router reports it once the body is in.
    std::unique_ptr<UploadHold> hold;
    if (auto path = query_storage_path(request.query); path && routes.begin_upload_hold)
        hold = routes.begin_upload_hold(*path, length);

    auto file = create_finder_temp_file();
    if (!file) co_return refused(store_failure(file.error()), true, std::move(hold));
    RemoveUnlessKept cleanup{file->path};

    std::uint64_t written = std::min<std::uint64_t>(already.size(), length);
    if (auto stored = write_fd(file->fd.get(), already.substr(0, written)); !stored)
        co_return refused(store_failure(stored.error()), true, std::move(hold));
    if (hold) hold->progress(written, length);

    std::vector<char> buffer;
    while (written < length) {
        if (buffer.empty()) buffer.resize(kUploadChunk);
        // The peer proved it holds the token: it may take as long as the file needs.
        const ReadResult got = co_await io.read_some(buffer, ReadLimit::Patient);
        if (got.error == asio::error::eof) break;
        if (got.error) co_return refused(read_failure(got.error), true, std::move(hold));
        const std::size_t use = static_cast<std::size_t>(std::min<std::uint64_t>(got.bytes, length - written));
        if (auto stored = write_fd(file->fd.get(), {buffer.data(), use}); !stored)
            co_return refused(store_failure(stored.error()), true, std::move(hold));
        written += use;
        if (hold) hold->progress(written, length);
    }
    if (written < length)
        co_return refused(BridgeError::bad_request("The upload ended before the whole file arrived."), false,
                          std::move(hold));
    if (::close(file->fd.release()) != 0)
        co_return refused(store_failure(platform::errno_text(errno)), false, std::move(hold));

    cleanup.keep = true;
    ReceivedRequest received;
    request.upload_file = file->path;
    received.request = std::move(request);
    received.upload_hold = std::move(hold);
    co_return received;
}

}  // namespace fl::bridge

/*
 * Uploads one whole local file with a blocking POST and repeats attempts that failed for a passing
 * reason. The path and the address are checked once; each attempt then measures and opens the
 * file, builds a client, adds the credentials and sends. Failures travel as plain texts, and the
 * decision to retry reads those texts, so changing a message can change what is retried.
 */
#include "storage/upload_local_file.hpp"

#include "net/http_client.hpp"
#include "net/storage_auth.hpp"
#include "net/url.hpp"
#include "platform/errors.hpp"
#include "storage/progress_file_body.hpp"
#include "storage/transfer_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <thread>

namespace fl::storage {

namespace {

constexpr std::chrono::seconds kUploadFloor{600};
constexpr std::chrono::seconds kConnectLimit{30};
constexpr std::size_t kProgressChunk = 256U << 10U;
constexpr std::size_t kPlainChunk = 4'096;

std::string trimmed(const std::optional<std::string>& text) {
    return text ? std::string{net::trim(*text)} : std::string{};
}

// Non-empty, no NUL, and no "." or ".." segment once decoded.
bool is_safe_object_name(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    // The segments are checked in decoded form, so "a/%2e%2e/b" is refused just like "a/../b".
    const std::string decoded = percent_decode(name);
    if (decoded.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    // The bound is inclusive so that an empty last segment is visited too. Without a further "/",
    // end becomes the size and start moves past it, which ends the loop: "a/b" visits 0 to 1 and 2
    // to 3, then stops at 4.
    while (start <= decoded.size()) {
        const std::size_t end = std::min(decoded.find('/', start), decoded.size());
        const std::string_view segment = std::string_view{decoded}.substr(start, end - start);
        if (segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

std::expected<net::HttpRequest, std::string> with_credentials(net::HttpRequest request, const UploadLocalFileArgs& args) {
    // In this mode access_token holds the upload token and api_key is not used. A name or token of
    // only whitespace counts as missing.
    if (args.auth_mode == "b2") {
        const std::string name = trimmed(args.b2_file_name);
        if (!is_safe_object_name(name)) return std::unexpected(std::string{"Invalid Backblaze file name"});
        const std::string token = trimmed(args.access_token);
        if (token.empty()) return std::unexpected(std::string{"Missing Backblaze upload token"});
        request.add_header("Authorization", token);
        // The trimmed name goes out as it was given, still percent-encoded; the decoded form
        // serves only the check.
        request.add_header("X-Bz-File-Name", name);
        request.add_header("X-Bz-Content-Sha1", "do_not_verify");
        request.add_header("Content-Type", "b2/x-auto");
        return request;
    }
    request.add_header("Content-Type", "application/octet-stream");
    // The mode passed on is "direct" whatever args.auth_mode says, since the b2 case has returned
    // above.
    return net::apply_storage_auth(std::move(request), "direct", args.api_key, args.access_token);
}

// The size on disk of a regular file, or the text of why it cannot be sent.
std::expected<std::uint64_t, std::string> checked_size(const UploadLocalFileArgs& args) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted, while a directory or a
    // device is refused below.
    if (::stat(args.local_path.c_str(), &info) != 0)
        return std::unexpected("Could not read local file: " + platform::errno_text(errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::string{"Upload source must be a file"});
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // An expected size of 0 counts as unknown. With 500 expected and 600 on disk the upload stops
    // here, before anything is sent.
    if (args.expected_size && *args.expected_size != 0 && *args.expected_size != size)
        return std::unexpected(size_changed_text(*args.expected_size, size));
    if (size == 0) return std::unexpected(std::string{"Upload file is empty"});
    return size;
}

std::expected<void, std::string> attempt(const UploadLocalFileArgs& args, TransferBoard& board,
                                         const TransferTiming& timing) {
    // Measured anew for each attempt, so a retry announces the current size and not that of the
    // failed try.
    const auto size = checked_size(args);
    if (!size) return std::unexpected(size.error());
    platform::UniqueFd fd{::open(args.local_path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd) return std::unexpected("Could not open local file: " + platform::errno_text(errno));

    std::optional<BoardProgress> progress;
    if (args.progress_id) progress.emplace(BoardProgress{board, *args.progress_id});
    // Only an upload with a progress_id reports to the board; it reads 256 KiB at a time, others 4
    // KiB.
    const std::size_t chunk = progress ? kProgressChunk : kPlainChunk;
    auto body = std::make_shared<ProgressFileBody>(std::move(fd), *size, chunk, std::move(progress));

    // The total limit is worked out from this file's size, so each attempt builds its own client.
    auto client = net::HttpClient::create({.total_limit = scaled_total_limit(*size, kUploadFloor),
                                           .connect_limit = kConnectLimit,
                                           .redirects = {},
                                           .stall_limit = timing.stall_limit});
    if (!client) return std::unexpected("Could not create HTTP client: " + client.error());

    net::HttpRequest request{"POST", args.upload_url, {}, {}};
    auto ready = with_credentials(std::move(request), args);
    if (!ready) return std::unexpected(ready.error());
    // The callback shares ownership of the body, because the code below still asks it about a size
    // change after the send has consumed the request.
    ready->body = net::ProducedBody{[body](std::span<char> buffer) { return body->read(buffer); }, *size};

    auto reply = client->send(std::move(*ready));
    // A file that changed size while it went out is that, not a network failure.
    if (body->size_change()) return std::unexpected(*body->size_change());
    if (!reply) return std::unexpected("Network error: " + reply.error().message);
    if (reply->status() >= 200 && reply->status() <= 299) return {};
    const std::string text = net::read_reply_text(*reply);
    return std::unexpected("Upload failed (" + status_detail(reply->status(), text) + ")");
}

// The text is all that attempt() reports, so passing faults are recognised by their wording. Other
// refusals, such as an empty file, end the upload at once.
bool worth_retrying(std::string_view message) {
    return mentions_any(message, {"network error", "connection reset", "connection closed", "broken pipe", "timed out",
                                  "error sending request", "502", "503", "bad gateway", "service unavailable"});
}

}  // namespace

std::expected<nlohmann::json, std::string> upload_local_file(const UploadLocalFileArgs& args, TransferBoard& board,
                                                             const TransferTiming& timing) {
    if (auto path = check_local_path(args.local_path); !path) return std::unexpected(path.error());
    if (auto url = check_transfer_url(TransferDirection::Upload, {args.upload_url, args.auth_mode, args.server_url});
        !url)
        return std::unexpected(url.error());

    // A b2 upload gets a single attempt, others up to four.
    const int attempts = args.auth_mode == "b2" ? 1 : 4;
    for (int number = 1;; ++number) {
        auto done = attempt(args, board, timing);
        if (done) return nlohmann::json(nullptr);
        if (number >= attempts || !worth_retrying(done.error())) return std::unexpected(done.error());
        // The pause grows with each failure and blocks the calling thread: a step of 1 s gives 1,
        // 2 and 3 s. The fourth failure returns above without a pause.
        std::this_thread::sleep_for(timing.retry_step * number);
    }
}

}  // namespace fl::storage

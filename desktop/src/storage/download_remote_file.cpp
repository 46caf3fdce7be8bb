/*
 * Downloads one file in up to four attempts while holding a lock on its destination. Each attempt
 * opens its own HTTP client and a new ".part" file, streams the body into it with progress
 * reports, and lets settle compare the sizes and rename the file. Errors travel as plain text, and
 * that text decides whether another attempt follows. The wording of a message is therefore part of
 * the control flow.
 */
#include "storage/download_remote_file.hpp"

#include "net/http_client.hpp"
#include "net/storage_auth.hpp"
#include "platform/errors.hpp"
#include "platform/unique_fd.hpp"
#include "storage/progress_file_body.hpp"
#include "storage/transfer_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <set>
#include <mutex>
#include <thread>

namespace fl::storage {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kDownloadFloor{180};
constexpr std::chrono::seconds kConnectLimit{30};

// One holder per destination at a time; the map keeps only destinations in use.
class DestinationLocks {
public:
    class Hold {
    public:
        Hold(DestinationLocks& locks, std::string path) : locks_(locks), path_(std::move(path)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { locks_.release(path_); }

    private:
        DestinationLocks& locks_;
        std::string path_;
    };

    // Waits until no one holds this path, then marks it busy. The entry goes when the returned
    // Hold is destroyed, so the caller must keep the pointer for as long as it works on the
    // destination.
    [[nodiscard]] std::unique_ptr<Hold> acquire(const std::string& path) {
        std::unique_lock lock{mutex_};
        freed_.wait(lock, [&] { return !busy_.contains(path); });
        busy_.insert(path);
        return std::make_unique<Hold>(*this, path);
    }

private:
    void release(const std::string& path) {
        {
            const std::lock_guard lock{mutex_};
            busy_.erase(path);
        }
        // Waiters for different paths share this one condition variable. Waking a single one could
        // pick a thread whose path is still busy and leave the right one asleep.
        freed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable freed_;
    std::set<std::string> busy_;
};

DestinationLocks& destination_locks() {
    static auto* locks = new DestinationLocks;  // never freed: downloads may run at exit
    return *locks;
}

// The ".part" file beside the destination; removed on every way out unless it was renamed.
class PartFile {
public:
    explicit PartFile(fs::path path) : path_(std::move(path)) {}
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    // The descriptor is closed before the name is unlinked, and keep() is what spares a file that
    // was renamed.
    ~PartFile() {
        fd_.reset();
        if (!kept_) ::unlink(path_.c_str());
    }

    // Created afresh, private and never through a link: a link of that name is removed, not
    // written through. A part file left by an earlier run goes the same way (downloads to one
    // destination take turns, so no download of ours is using it).
    std::expected<void, std::string> open() {
        // The second try exists for one case: the first found the name taken and unlinked it. If
        // the name is taken again by then, EEXIST is the error reported.
        for (int tries = 0; tries < 2 && !fd_; ++tries) {
            fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!fd_ && errno == EEXIST && tries == 0) ::unlink(path_.c_str());
        }
        if (!fd_) return std::unexpected(platform::errno_text(errno));
        return {};
    }
    int fd() const { return fd_.get(); }
    // A write error may surface only at close, so its result counts as part of the download. The
    // release hands over the descriptor first, which stops the destructor from closing the same
    // number twice.
    std::expected<void, std::string> close() {
        if (::close(fd_.release()) != 0) return std::unexpected(platform::errno_text(errno));
        return {};
    }
    void keep() { kept_ = true; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    platform::UniqueFd fd_;
    bool kept_ = false;
};

// "/a/b.txt" gives "/a/b.txt.part". A path that ends in a slash has no file name, so "/a/b/" gives
// "/a/b/download.part".
fs::path part_path(const fs::path& destination) {
    const auto name = destination.filename();
    return destination.parent_path() / ((name.empty() ? std::string{"download"} : name.string()) + ".part");
}

// An absent size and a size of 0 both become 0, which the code below reads as "size not known".
std::uint64_t positive(const std::optional<std::uint64_t>& value) { return value.value_or(0); }

// Byte counts of one attempt: all written so far, and those written since the last progress
// report.
struct Stream {
    std::uint64_t downloaded = 0;
    std::uint64_t since_report = 0;
};

// Writes the body to fd; the count of bytes written.
std::expected<std::uint64_t, std::string> stream_body(net::HttpReply& reply, int fd, std::uint64_t total,
                                             const DownloadRemoteFileArgs& args, TransferBoard& board) {
    Stream stream;
    const auto write = net::write_to_fd(fd);
    auto consumer = [&](std::span<const char> chunk) -> std::expected<void, std::string> {
        // A failed write stops the read and comes back below as a Consumer failure.
        if (auto wrote = write(chunk); !wrote) return wrote;
        stream.downloaded += chunk.size();
        stream.since_report += chunk.size();
        // Reports once enough bytes have gathered, and again when the total is reached, so that a
        // short last stretch still shows. With a total of 0 the second condition is off.
        if (args.progress_id &&
            (stream.since_report >= kProgressReportBytes || (total > 0 && stream.downloaded >= total))) {
            board.set_transfer_progress(*args.progress_id, stream.downloaded, total, TransferBoard::CountRate::Yes);
            stream.since_report = 0;
        }
        return {};
    };
    auto read = reply.read_into(consumer);
    // A peer that closes before the stated length ends the body: the length check words it
    // as an incomplete download, which is retried.
    if (!read && read.error().failure == net::HttpFailure::Closed && reply.head().content_length() &&
        stream.downloaded < *reply.head().content_length())
        return stream.downloaded;
    if (!read) {
        // A local write error is passed on without the "Could not read file data" prefix. That
        // prefix is one of the phrases that cause a retry.
        if (read.error().failure == net::HttpFailure::Consumer) return std::unexpected(read.error().message);
        return std::unexpected("Could not read file data: " + read.error().message);
    }
    return stream.downloaded;
}

// The size checks in their order, then the rename; the ".part" goes on any failure.
std::expected<void, std::string> settle(PartFile& part, const fs::path& destination, std::uint64_t downloaded,
                                        std::optional<std::uint64_t> length, std::uint64_t expected) {
    // Closing comes first, so that a late write error is caught before the sizes are compared and
    // the file takes its final name.
    if (auto closed = part.close(); !closed) return closed;
    // A missing or zero Content-Length says nothing and is skipped. With a length of 1000 and 600
    // bytes received, the message begins "Incomplete download", which worth_retrying accepts.
    if (length && *length != 0 && *length != downloaded)
        return std::unexpected(fmt::format("Incomplete download: got {} bytes, Content-Length was {}", downloaded, *length));
    if (expected > 0 && expected != downloaded)
        return std::unexpected(fmt::format("Incomplete download: got {} bytes, remote size was {}", downloaded, expected));
    // Zero bytes count as a failure even where the server stated a length of 0. The message holds
    // no retry phrase, so the download ends here.
    if (downloaded == 0) return std::unexpected(std::string{"Download was empty"});
    struct stat info {};
    if (::stat(part.path().c_str(), &info) != 0) return std::unexpected(platform::errno_text(errno));
    if (static_cast<std::uint64_t>(info.st_size) != downloaded)
        return std::unexpected(fmt::format("Incomplete write: disk has {} bytes, expected {}", info.st_size, downloaded));
    // The rename replaces an existing destination in one step. Until it succeeds the old file is
    // untouched, and keep() must follow it, since an earlier call would leave the ".part" behind
    // on failure.
    if (::rename(part.path().c_str(), destination.c_str()) != 0) return std::unexpected(platform::errno_text(errno));
    part.keep();
    return {};
}

std::expected<void, std::string> attempt(const DownloadRemoteFileArgs& args, TransferBoard& board,
                                         const TransferTiming& timing) {
    const std::uint64_t expected = positive(args.expected_size);
    // An unknown size is passed as nullopt, not as 0, so the time limit is not worked out for an
    // empty file.
    const auto known = expected > 0 ? std::optional<std::uint64_t>{expected} : std::nullopt;
    auto client = net::HttpClient::create({.total_limit = scaled_total_limit(known, kDownloadFloor),
                                           .connect_limit = kConnectLimit,
                                           .redirects = {},
                                           .stall_limit = timing.stall_limit});
    if (!client) return std::unexpected("Could not create HTTP client: " + client.error());
    auto request = net::apply_storage_auth(net::HttpRequest{"GET", args.download_url, {}, {}}, args.auth_mode,
                                           args.api_key, args.access_token);
    if (!request) return std::unexpected(request.error());
    auto reply = client->send(std::move(*request));
    if (!reply) return std::unexpected("Network error: " + reply.error().message);
    // The status is checked before the disk is touched, so a refused download creates neither
    // directories nor a ".part" file.
    if (reply->status() < 200 || reply->status() > 299) {
        const std::string text = net::read_reply_text(*reply);
        return std::unexpected("Download failed (" + status_detail(reply->status(), text) + ")");
    }

    const auto length = reply->head().content_length();
    // Used for progress alone. With a Content-Length of 1000 and an expected size of 1200 the
    // total is 1200, and settle later compares the byte count with each of the two separately.
    const std::uint64_t total = length ? std::max(*length, expected) : expected;
    const fs::path destination{args.local_path};
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error) return std::unexpected(error.message());
    PartFile part{part_path(destination)};
    if (auto opened = part.open(); !opened) return opened;
    const auto downloaded = stream_body(*reply, part.fd(), total, args, board);
    if (!downloaded) return std::unexpected(downloaded.error());
    return settle(part, destination, *downloaded, length, expected);
}

// Matches phrases in the message, among them ones that attempt, stream_body and settle write
// themselves. Rewording "Network error", "Could not read file data" or "Incomplete download" there
// would quietly turn off their retries.
bool worth_retrying(std::string_view message) {
    return mentions_any(message, {"network error", "could not read file data", "error decoding response body",
                                  "connection reset", "connection closed", "broken pipe", "timed out",
                                  "incomplete download", "error sending request", "502", "503", "bad gateway",
                                  "service unavailable"});
}

}  // namespace

std::expected<nlohmann::json, std::string> download_remote_file(const DownloadRemoteFileArgs& args,
                                                                TransferBoard& board, const TransferTiming& timing) {
    if (auto path = check_local_path(args.local_path); !path) return std::unexpected(path.error());
    if (auto url =
            check_transfer_url(TransferDirection::Download, {args.download_url, args.auth_mode, args.server_url});
        !url)
        return std::unexpected(url.error());

    // Held through all attempts and the pauses between them, so a second download to this path
    // starts only after this one has succeeded or given up.
    const auto hold = destination_locks().acquire(args.local_path);
    constexpr int kAttempts = 4;
    for (int number = 1;; ++number) {
        auto done = attempt(args, board, timing);
        if (done) return nlohmann::json(nullptr);
        if (number >= kAttempts || !worth_retrying(done.error())) return std::unexpected(done.error());
        // The pause grows by one step each time: one, two, then three steps. The fourth attempt
        // returns without a pause.
        std::this_thread::sleep_for(timing.retry_step * number);
    }
}

}  // namespace fl::storage

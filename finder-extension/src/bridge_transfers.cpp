// The two file-based operations of FinderBridge: an upload whose body is read from a file, and
// a download written to a file that ends up, under a fresh UUID, in the extension's private
// temporary folder.
#include "finder_bridge.hpp"
#include "upper_case_uuid.hpp"
#include "platform/paths.hpp"
#include "platform/temp_file.hpp"

#include <system_error>

namespace fl::finder_extension {

namespace {

namespace fs = std::filesystem;
namespace fp = fl::fileprovider;
// In bytes, 64 KiB. It bounds only the body of a refused download; the contents of a successful
// one are not limited by it.
constexpr std::size_t kErrorBodyLimit = 65'536;

// Describes local file trouble as a Cocoa error, which keeps it apart from the bridge errors that
// download() also returns.
fp::Error file_error(std::string_view what, const std::string& reason) {
    return fp::Error::with_description(fp::cocoa_error_domain, static_cast<std::int64_t>(fp::CocoaErrorCode::FileWriteUnknown),
                                       std::string{what} + ": " + reason);
}

// Moves the finished download to a fresh name beside it.
std::expected<fs::path, ProviderFailure> move_into_place(const fs::path& written, const fs::path& folder) {
    auto uuid = upper_case_uuid();
    if (!uuid) return std::unexpected(file_error("Could not name the downloaded file", uuid.error()));
    const fs::path destination = folder / *uuid;
    std::error_code failed;
    // symlink_status() does not follow links, so a link whose target is gone still counts as
    // present and is removed itself, not its target.
    if (fs::exists(fs::symlink_status(destination, failed))) {
        fs::remove(destination, failed);
        if (failed) return std::unexpected(file_error("Could not replace " + destination.string(), failed.message()));
    }
    // Both paths lie in the same folder, so this is a plain rename and the contents are not copied
    // again.
    fs::rename(written, destination, failed);
    if (failed) return std::unexpected(file_error("Could not move the downloaded file", failed.message()));
    return destination;
}

}  // namespace

// The connection is looked up before the file is touched, so with both missing the caller gets the
// connection error.
BridgeResult<FinderItemRecord> FinderBridge::upload(const std::string& path, const fs::path& file) {
    auto built = request("/v1/upload", "POST", {{"path", path}});
    if (!built) return std::unexpected(built.error());
    std::error_code unreadable;
    // The size is taken once, before sending, and fixes the range of bytes that is sent. A file
    // that cannot be measured fails here, before any transfer starts.
    const auto length = fs::file_size(file, unreadable);
    if (unreadable) return std::unexpected(FinderBridgeError::message(std::string{kRequestFailed}));
    built->body = net::FileRange{file, 0, length};
    built->time_limit.reset();  // the upload session's own limits
    auto reply = perform(uploadSession, std::move(*built));
    if (!reply) return std::unexpected(reply.error());
    if (auto refused = throwIfNeeded(reply->status, reply->body)) return std::unexpected(std::move(*refused));
    auto parsed = nlohmann::json::parse(reply->body, nullptr, false);
    // No separate test for malformed JSON is needed: a discarded value is not an object, so
    // decoding fails and gives the unexpected-response error.
    auto record = decode_item_record(parsed);
    if (!record) return std::unexpected(FinderBridgeError::message(std::string{kUnexpectedResponse}));
    return std::move(*record);
}

// The status is settled before the temporary folder and file are created, so a refused request
// leaves nothing on disk. The body is then written to a file with a temporary name, which is
// renamed only after the whole copy succeeded.
std::expected<fs::path, ProviderFailure> FinderBridge::download(const std::string& path) {
    const auto bridge_failure = [](FinderBridgeError error) { return std::unexpected(ProviderFailure{std::move(error)}); };
    auto built = request("/v1/download", "GET", {{"path", path}});
    if (!built) return bridge_failure(built.error());
    // Drops the 60 s limit that request() sets, which a large file could exceed.
    built->time_limit.reset();
    auto reply = downloadSession.send(std::move(*built));
    bool lost = false;
    if (!reply) {
        auto mapped = transfer_failure(reply.error(), lost);
        if (lost) forgetConnection();
        return bridge_failure(std::move(mapped));
    }
    if (reply->status() < 200 || reply->status() > 299) {
        // Only the start of an error body is read; a cut body reads as one without a text.
        const std::string body = net::read_reply_text(*reply, kErrorBodyLimit);
        // The dereference relies on the range test above matching the one in throwIfNeeded():
        // outside 200 to 299 it returns an error each time.
        return bridge_failure(*throwIfNeeded(reply->status(), body));
    }
    auto folder = platform::private_temp_folder(kTempFolder);
    if (!folder) return std::unexpected(file_error("Could not prepare the download folder", folder.error()));
    auto written = platform::create_temp_file(*folder, ".download-");
    if (!written) return std::unexpected(file_error("Could not create the downloaded file", written.error()));
    auto copied = reply->read_into(net::write_to_fd(written->fd.get()));
    // The descriptor is given up before the file is removed or renamed, on the failure path and
    // the success path alike.
    written->fd.reset();
    if (!copied) {
        std::error_code ignored;
        // The result of the removal is ignored so that the caller learns of the failed transfer,
        // not of the cleanup.
        fs::remove(written->path, ignored);
        auto mapped = transfer_failure(copied.error(), lost);
        if (lost) forgetConnection();
        return bridge_failure(std::move(mapped));
    }
    return move_into_place(written->path, *folder);
}

}  // namespace fl::finder_extension

// Asking storage for a folder's entries: the service first, then the storage server.
#include "finder/folder_listing.hpp"

#include "net/http_client.hpp"
#include "net/url.hpp"
#include "storage/service_api.hpp"
#include "storage/storage_server.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <variant>

namespace fl::finder {

namespace {

using bridge::BridgeError;

// Applies to the storage server request alone; the call to the service is made without it.
constexpr std::chrono::milliseconds listing_limit{60'000};

// Each of these sends read_storage_entries on to the storage server. They differ in the source it
// reports, and in that Empty lets an empty list be returned where the server's answer gives no
// entries to read.
enum class ServiceSaid {
    Failed,   // the service could not be asked, or its answer could not be read
    Nothing,  // no object-store listing: the storage server decides
    Empty,    // an object-store listing without entries
};

// The service's object-store listing when it has entries; otherwise what it said.
std::variant<std::vector<ListingEntry>, ServiceSaid> ask_service(const storage::StorageSession& session, std::string_view folder) {
    const auto reply = storage::app_api_post(session, "/api/storage/files", {{"action", "list"}, {"path", folder}});
    if (!reply || !reply->is_object()) return ServiceSaid::Failed;
    const auto mode = reply->find("mode");
    // The type is tested before get_ref, which throws when the value is not a string. A missing,
    // non-string or different mode counts as Nothing rather than Failed, since the service did
    // answer.
    if (mode == reply->end() || !mode->is_string() || mode->get_ref<const std::string&>() != "b2")
        return ServiceSaid::Nothing;
    const auto files = reply->find("files");
    if (files == reply->end() || !files->is_array()) return ServiceSaid::Nothing;
    if (files->empty()) return ServiceSaid::Empty;
    return read_listing_entries(*files);
}

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

std::expected<std::vector<ListingEntry>, BridgeError> read_storage_entries(const storage::StorageSession& session,
                                                                          std::string_view folder,
                                                                          ListingSource* source) {
    auto service = ask_service(session, folder);
    const auto said = std::get_if<ServiceSaid>(&service);
    // Set before the storage server is asked, so the caller learns the source even when an error
    // is returned. Empty counts as Service, even if the storage server then supplies the entries.
    if (source != nullptr)
        *source = said == nullptr || *said == ServiceSaid::Empty ? ListingSource::Service
                  : *said == ServiceSaid::Failed                 ? ListingSource::StorageServerAfterFailedService
                                                                 : ListingSource::StorageServer;
    if (said == nullptr) return std::move(std::get<std::vector<ListingEntry>>(service));
    const bool reported_empty = *said == ServiceSaid::Empty;

    storage::StorageServerRequest request;
    request.endpoint = "dirs?path=" + storage::percent_encode(folder);
    request.time_limit = listing_limit;
    auto reply = storage::storage_server_request(session, std::move(request));
    if (!reply) return std::unexpected(std::move(reply.error()));

    auto read = reply->read_all();
    // A body that could not be read becomes empty text, so a failing status then yields a message
    // such as "Could not list Photos (500)".
    const std::string text = read ? std::move(*read) : std::string{};
    const int status = reply->status();
    if (is_success(status)) {
        if (auto entries = read_listing_text(text)) return std::move(*entries);
        if (reported_empty) return std::vector<ListingEntry>{};
        return std::unexpected(BridgeError::storage(std::string{unexpected_listing_message}));
    }
    // Here the status is outside 2xx. The service's empty listing outranks it, so even a 404 gives
    // an empty list; without that listing a 404 becomes not_found and other statuses a storage
    // error.
    if (reported_empty) return std::vector<ListingEntry>{};
    if (status == 404) return std::unexpected(BridgeError::not_found(std::string{folder_gone_message}));
    std::string message = net::trim(text).empty() ? fmt::format("Could not list {} ({})", folder, status)
                                                  : net::remote_error_text(text);
    return std::unexpected(BridgeError::storage(std::move(message), static_cast<std::uint16_t>(status)));
}

}  // namespace fl::finder

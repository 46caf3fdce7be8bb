#pragma once
// FinderBridge: the extension's client of the desktop application's Finder bridge. It finds the
// bridge through connection.json (a good connection is reused for 2 s), builds each request for
// 127.0.0.1 with the bearer token, sends it once, never through a proxy, and turns every failure
// into one FinderBridgeError. One object per provider, shared by all of its tasks.
#include "bridge_records.hpp"
#include "finder_bridge_error.hpp"
#include "finder_connection.hpp"
#include "net/http_client.hpp"
#include "streamed_records.hpp"
#include "platform/clock.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fl::finder_extension {

template <class T>
using BridgeResult = std::expected<T, FinderBridgeError>;

using Query = std::map<std::string, std::string>;

// Where the bridge client reads connection.json and writes its one log line.
struct FinderBridgeSetup {
    platform::Clock* clock = &platform::system_clock();
    // Candidate files in order; empty: connection_file_path() at every read.
    std::vector<std::filesystem::path> candidates;
    std::function<void(const std::string&)> log;  // empty: standard error
};

// What a finished transfer gave: the status and the body.
struct BridgeReply {
    int status = 0;
    std::string body;
};

class FinderBridge {
public:
    explicit FinderBridge(FinderBridgeSetup setup = {});

    BridgeResult<FinderConnection> connection();
    void forgetConnection();

    BridgeResult<net::HttpRequest> request(std::string_view route, std::string_view method = "GET",
                                           const Query& query = {});
    // One JSON request on the session; the reply body once its status is 2xx.
    BridgeResult<nlohmann::json> send(std::string_view route, std::string_view method = "GET", const Query& query = {},
                                      const std::optional<nlohmann::json>& json = std::nullopt);

    // The operations, one per bridge route.
    BridgeResult<std::vector<FinderItemRecord>> list(const std::string& path);
    // The listing handed over record by record while it arrives; a failure may come after some.
    BridgeResult<void> listEach(const std::string& path, const RecordTaker& taker);
    BridgeResult<FinderItemRecord> item(const std::string& path);
    BridgeResult<FinderChangesResponse> changes(std::uint64_t since, const std::optional<std::string>& folder);
    BridgeResult<std::uint64_t> anchor();
    BridgeResult<FinderPendingResponse> pending();
    BridgeResult<std::vector<FinderItemRecord>> workingSet();
    BridgeResult<void> ack(const std::vector<std::string>& paths);
    BridgeResult<void> touchFolder(const std::string& path, bool failed = false);
    BridgeResult<FinderItemRecord> mkdir(const std::string& path);
    BridgeResult<void> remove(const std::string& path, bool recursive);  // the route /v1/delete
    BridgeResult<FinderItemRecord> move(const std::string& from, const std::string& to);
    BridgeResult<FinderItemRecord> enqueueUpload(const std::string& path, const std::string& localPath, std::int64_t size);
    BridgeResult<FinderItemRecord> upload(const std::string& path, const std::filesystem::path& file);
    // A temporary file holding the contents, owned by the caller; or the bridge's failure, or the
    // file-system error of moving it into place.
    std::expected<std::filesystem::path, ProviderFailure> download(const std::string& path);
    void setPresence(const std::string& path, const std::string& state, const std::string& version);  // never fails
    BridgeResult<void> materialize(const std::string& path);
    BridgeResult<FinderPolicyResponse> policy(const std::string& path, const std::string& policy);
    BridgeResult<void> sendToCaption(const std::vector<std::string>& paths);
    BridgeResult<void> assignSource(const std::string& path, const std::string& role);
    BridgeResult<void> share(const std::string& path);
    BridgeResult<void> openWatchNotifications(const std::string& path);

private:
    std::optional<FinderConnection> freshConnection();
    void rememberConnection(const FinderConnection& connection);
    std::vector<std::filesystem::path> connectionURLs(std::vector<std::string>& failures) const;
    // Runs one send on client and reads the whole reply; transfer failures become bridge errors.
    BridgeResult<BridgeReply> perform(const net::HttpClient& client, net::HttpRequest request);
    // A GET whose reply's list under key is decoded while it arrives.
    BridgeResult<void> streamedList(std::string_view route, const Query& query, std::string_view key,
                                    const RecordTaker& taker);
    BridgeResult<std::vector<FinderItemRecord>> collectedList(std::string_view route, const Query& query);
    std::unexpected<FinderBridgeError> lostTransfer(const net::HttpError& error);
    template <class T, class Decode>
    BridgeResult<T> sendDecoded(std::string_view route, std::string_view method, const Query& query,
                                const std::optional<nlohmann::json>& json, Decode decode);

    FinderBridgeSetup setup_;
    net::HttpClient session;
    net::HttpClient uploadSession;
    net::HttpClient downloadSession;
    std::optional<FinderConnection> cached;
    platform::Clock::MonoTime cachedAt{};
    bool loggedReadFailure = false;
    std::mutex logLock;  // guards cached, cachedAt and loggedReadFailure
};

// The status test: none for 2xx; otherwise the error the body's code and text name.
std::optional<FinderBridgeError> throwIfNeeded(int status, std::string_view body);
// A transfer failure as a bridge error; `lost` tells whether the connection must be forgotten.
FinderBridgeError transfer_failure(const net::HttpError& error, bool& lost);
// name=value pairs joined by "&", each byte outside A-Z a-z 0-9 "-._~" percent-encoded.
std::string encode_query(const Query& query);

}  // namespace fl::finder_extension

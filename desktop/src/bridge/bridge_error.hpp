#pragma once
// BridgeError: the one failure record of every Finder bridge operation, and of the storage
// client calls the bridge makes. It reaches the File Provider extension as
// {"code": ..., "error": ...} with the error's HTTP status.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace fl::bridge {

enum class BridgeErrorCode {
    BadRequest,       // unreadable or malformed requests, paths outside Storage, bad arguments
    Unauthenticated,  // wrong or missing bearer token, no session, no storage credentials
    NotFound,         // unknown route, an item no longer in storage
    Quota,            // storage full or download allowance used up
    Storage,          // local file failures, storage replies that cannot be used
    Unreachable,      // service or storage unreachable, a broken reply stream
    Network,          // a request that failed before it was sent
    Closed,           // a download that failed after its head went out; never written
    Cancelled,        // an upload job cancelled before it started; never written
};

// The wire name: "bad_request", "unauthenticated", ...
std::string_view code_name(BridgeErrorCode code);

struct BridgeError {
    std::string message;
    BridgeErrorCode code = BridgeErrorCode::Storage;
    std::uint16_t status = 500;

    static BridgeError bad_request(std::string message, std::uint16_t status = 400);
    static BridgeError unauthenticated(std::string message);
    static BridgeError not_found(std::string message);
    static BridgeError quota(std::string message);
    static BridgeError storage(std::string message, std::uint16_t status = 500);
    static BridgeError unreachable(std::string message);
    static BridgeError network(std::string message);
    static BridgeError closed(std::string message);
    static BridgeError cancelled(std::string message);

    friend bool operator==(const BridgeError&, const BridgeError&) = default;
};

// The error's wire form {"code": ..., "error": ...}.
nlohmann::json finder_error_body(const BridgeError& error);

}  // namespace fl::bridge

/*
 * Builds the bridge's failure records and gives them their JSON wire form. Each factory fixes the
 * code and, except for bad_request and storage, the HTTP status too, so a caller supplies little
 * more than the message. finder_error_body names the code through code_name and leaves the status
 * out, since that belongs in the reply's status line.
 */
#include "bridge/bridge_error.hpp"

namespace fl::bridge {

std::string_view code_name(BridgeErrorCode code) {
    switch (code) {
        case BridgeErrorCode::BadRequest: return "bad_request";
        case BridgeErrorCode::Unauthenticated: return "unauthenticated";
        case BridgeErrorCode::NotFound: return "not_found";
        case BridgeErrorCode::Quota: return "quota";
        case BridgeErrorCode::Storage: return "storage";
        case BridgeErrorCode::Unreachable: return "unreachable";
        case BridgeErrorCode::Network: return "network";
        case BridgeErrorCode::Closed: return "closed";
        case BridgeErrorCode::Cancelled: return "cancelled";
    }
    // Reached only when code holds a value outside the enumerators, such as one made by a cast.
    return "storage";
}

BridgeError BridgeError::bad_request(std::string message, std::uint16_t status) {
    return {std::move(message), BridgeErrorCode::BadRequest, status};
}
BridgeError BridgeError::unauthenticated(std::string message) {
    return {std::move(message), BridgeErrorCode::Unauthenticated, 401};
}
BridgeError BridgeError::not_found(std::string message) { return {std::move(message), BridgeErrorCode::NotFound, 404}; }
BridgeError BridgeError::quota(std::string message) { return {std::move(message), BridgeErrorCode::Quota, 413}; }
BridgeError BridgeError::storage(std::string message, std::uint16_t status) {
    return {std::move(message), BridgeErrorCode::Storage, status};
}
BridgeError BridgeError::unreachable(std::string message) {
    return {std::move(message), BridgeErrorCode::Unreachable, 503};
}
BridgeError BridgeError::network(std::string message) { return {std::move(message), BridgeErrorCode::Network, 500}; }
BridgeError BridgeError::closed(std::string message) { return {std::move(message), BridgeErrorCode::Closed, 500}; }
// Status 0 is not an HTTP status, so this record must not be passed to bridge_error_reply.
BridgeError BridgeError::cancelled(std::string message) {
    return {std::move(message), BridgeErrorCode::Cancelled, 0};
}

// The message is stored unchecked; if it is not UTF-8, a plain dump() of the result throws.
nlohmann::json finder_error_body(const BridgeError& error) {
    return nlohmann::json{{"code", code_name(error.code)}, {"error", error.message}};
}

}  // namespace fl::bridge

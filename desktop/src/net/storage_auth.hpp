#pragma once
// The credential header of the storage transfer commands: the storage server takes its API key
// or a bearer token, an object-store URL takes its upload or download token as it is.
#include "net/http_request.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace fl::net {

// authMode "direct": X-SFTPGO-API-KEY with the trimmed key, else "Bearer " + the trimmed token;
// "b2": Authorization = the trimmed token. Fails with "Missing storage credentials", or for any
// other mode with the text that transfers never go through the website.
std::expected<HttpRequest, std::string> apply_storage_auth(HttpRequest request, std::string_view auth_mode,
                                                           const std::optional<std::string>& api_key,
                                                           const std::optional<std::string>& access_token);

}  // namespace fl::net

/*
 * Gives a storage request its one credential header, or an error text when the mode or the
 * credentials do not allow it. The request is taken by value and handed back on success, and a
 * failure returns no request at all, so one without credentials cannot go on by mistake.
 */
#include "net/storage_auth.hpp"

#include "net/url.hpp"

namespace fl::net {

namespace {

// A missing value and a blank one both come out empty, so one empty() test covers both. The view
// points into the caller's string.
std::string_view trimmed(const std::optional<std::string>& text) { return text ? trim(*text) : std::string_view{}; }

}  // namespace

std::expected<HttpRequest, std::string> apply_storage_auth(HttpRequest request, std::string_view auth_mode,
                                                           const std::optional<std::string>& api_key,
                                                           const std::optional<std::string>& access_token) {
    const std::string_view key = trimmed(api_key);
    const std::string_view token = trimmed(access_token);
    if (auth_mode == "direct") {
        if (!key.empty()) {
            request.add_header("X-SFTPGO-API-KEY", std::string{key});
        } else if (!token.empty()) {
            request.add_header("Authorization", "Bearer " + std::string{token});
        } else {
            return std::unexpected(std::string{"Missing storage credentials"});
        }
        return request;
    }
    if (auth_mode == "b2") {
        if (token.empty()) return std::unexpected(std::string{"Missing storage credentials"});
        request.add_header("Authorization", std::string{token});
        return request;
    }
    return std::unexpected(std::string{"Files are transferred directly to storage and cannot go through the website."});
}

}  // namespace fl::net

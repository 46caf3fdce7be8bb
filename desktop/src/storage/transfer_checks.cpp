#include "storage/transfer_checks.hpp"

#include "bridge/bridge_text.hpp"
#include "net/url.hpp"
#include "net/url_checks.hpp"
#include "net/http_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace fl::storage {

std::expected<std::string, std::string> check_local_path(std::string_view path) {
    if (path.empty()) return std::unexpected(std::string{"Invalid download path"});
    if (path.front() != '/') return std::unexpected(std::string{"Download path must be absolute"});
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") return std::unexpected(std::string{"Invalid download path"});
        start = end + 1;
    }
    return std::string{path};
}

namespace {

struct Words {
    std::string_view capital;  // "Upload"
    std::string_view lower;    // "upload"
};

std::string fail_text(const Words& w, std::string_view pattern) {
    return fmt::format(fmt::runtime(pattern), fmt::arg("U", w.capital), fmt::arg("u", w.lower));
}

bool path_fits(TransferDirection direction, std::string_view mode, std::string_view path) {
    const bool upload = direction == TransferDirection::Upload;
    if (mode == "b2") {
        if (upload) return path.find("/b2api/") != std::string_view::npos && path.find("b2_upload_file") != std::string_view::npos;
        return path.find("/file/") != std::string_view::npos;
    }
    return path.starts_with(upload ? "/api/v2/user/files/upload" : "/api/v2/user/files");
}

}  // namespace

std::expected<void, std::string> check_transfer_url(TransferDirection direction, const TransferTarget& target) {
    const Words w = direction == TransferDirection::Upload ? Words{"Upload", "upload"} : Words{"Download", "download"};
    auto fail = [&](std::string_view pattern) { return std::unexpected(fail_text(w, pattern)); };
    const auto url = net::parse_url(target.url);
    if (!url) return std::unexpected(fail_text(w, "Invalid {u} URL: ") + url.error());
    if (url->scheme != "https") return fail("{U} URL must use HTTPS");
    if (url->has_user || url->has_password) return fail("Invalid {u} URL");
    if (url->host.empty()) return fail("{U} URL missing host");
    if (net::is_ip_literal(url->host)) return fail("Invalid {u} URL host");
    if (target.auth_mode == "b2") {
        if (!net::is_object_store_host(url->host)) return fail("{U} URL host is not allowed");
        if (!path_fits(direction, "b2", url->path)) return fail("Invalid {u} URL path");
        return {};
    }
    if (target.auth_mode != "direct")
        return std::unexpected(std::string{"Files are transferred directly to storage and cannot go through the website."});
    if (!net::is_service_host(url->host)) return fail("{U} URL host is not allowed");
    if (!path_fits(direction, "direct", url->path)) return fail("Invalid {u} URL path");
    if (target.server_url) {
        const auto server = net::parse_url(*target.server_url);
        if (!server) return std::unexpected("Invalid server URL: " + server.error());
        if (server->host != url->host) return fail("{U} URL does not match storage server");
    }
    return {};
}

namespace {

constexpr std::array<std::pair<int, std::string_view>, 63> kReasons{{
    {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"},
    {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
    {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
    {208, "Already Reported"}, {226, "IM Used"},
    {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
    {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
    {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
    {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
    {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
    {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
    {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {426, "Upgrade Required"},
    {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
    {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
    {510, "Not Extended"}, {511, "Network Authentication Required"},
    {103, "Early Hints"}, {425, "Too Early"}, {509, "Bandwidth Limit Exceeded"},
}};

}  // namespace

std::string status_line(int status) {
    for (const auto& [code, reason] : kReasons)
        if (code == status) return fmt::format("{} {}", status, reason);
    return fmt::format("{} <unknown status code>", status);
}

std::string status_detail(int status, std::string_view body) {
    std::string detail = status_line(status);
    if (!body.empty()) detail += " \u2014 " + net::remote_error_text(bridge::lossy_utf8(body));
    return detail;
}

bool mentions_any(std::string_view message, std::initializer_list<std::string_view> words) {
    std::string lower{message};
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return std::ranges::any_of(words, [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::chrono::milliseconds scaled_total_limit(std::optional<std::uint64_t> size, std::chrono::seconds floor) {
    constexpr std::uint64_t kBase = 1'200;
    constexpr std::uint64_t kMost = 7'200;
    const std::uint64_t seconds = size ? std::min(kMost, kBase + *size / (64U << 10U)) : kMost;
    return std::max<std::chrono::milliseconds>(std::chrono::seconds{static_cast<std::int64_t>(seconds)}, floor);
}

}  // namespace fl::storage

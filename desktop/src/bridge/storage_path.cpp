/*
 * Brings untrusted path text into one canonical form by splitting it and rebuilding it segment by
 * segment. A query passes through three stages in a fixed order: the raw value is picked out,
 * percent-decoded, then normalized, so an encoded slash or ".." meets the same checks as a plain
 * one.
 */
#include "bridge/storage_path.hpp"

#include "bridge/bridge_text.hpp"

#include <vector>

namespace fl::bridge {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::expected<std::string, std::string> normalize_storage_path(std::string_view text) {
    // Paths are text: bytes that are not UTF-8 read as U+FFFD, as all peer text does here.
    const std::string readable = lossy_utf8(text);
    const std::string_view trimmed = trim_unicode(readable);
    if (trimmed.empty()) return std::string{kStorageRoot};

    std::string result;
    // The one extra byte is for a leading slash the text may lack: "Storage/a" grows to
    // "/Storage/a".
    result.reserve(trimmed.size() + 1);
    std::size_t start = 0;
    while (start <= trimmed.size()) {
        std::size_t end = trimmed.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = trimmed.size();
        const std::string_view segment = trimmed.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == ".." || segment.find('\0') != std::string_view::npos)
            return std::unexpected(std::string{"Invalid path"});
        result += '/';
        result += segment;
    }
    // "/StorageOld" matches neither test. Text such as "/" or "." leaves result empty and is
    // refused too, unlike blank text.
    if (result == kStorageRoot || result.starts_with("/Storage/")) return result;
    return std::unexpected(std::string{"Path is outside Storage"});
}

std::expected<std::string, BridgeError> query_storage_path(std::string_view query) {
    std::string_view value;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = pair.find('=');
        // Without "=" the whole pair is the key, so a bare "path" resets an earlier value to
        // empty, which means the root.
        const std::string_view key = pair.substr(0, equals);
        if (key == "path") value = equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
    }
    auto path = normalize_storage_path(percent_decode(value));
    if (!path) return std::unexpected(BridgeError::bad_request(std::move(path.error())));
    return std::move(*path);
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // Decoded bytes are not scanned again: "%252F" yields "%2F", not "/".
                bytes += static_cast<char>((high << 4) | low);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    // Repair waits until all bytes are gathered because one character may span several escapes, as
    // in "%C3%A9".
    return lossy_utf8(bytes);
}

std::string_view storage_path_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace fl::bridge

#pragma once
// Storage paths: every item of the Finder drive is named by its path below "/Storage" on the
// storage server. Text from queries, bodies, sidecars and commands is brought into one
// canonical form here, or refused, so that nothing can name a place outside "/Storage".
//
// Canonical: "/Storage" or "/Storage/" + segments joined by "/", none empty, ".", ".." or
// holding a NUL. Case matters: "/storage" is outside.
#include "bridge/bridge_error.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace fl::bridge {

inline constexpr std::string_view kStorageRoot = "/Storage";

// The canonical form of text, or "Invalid path" (a ".." segment or a NUL) or "Path is outside
// Storage". Blank text is the root; "\" counts as "/"; empty and "." segments are dropped.
std::expected<std::string, std::string> normalize_storage_path(std::string_view text);

// The canonical path of the query's last "path" parameter (keys compared undecoded, the value
// percent-decoded); none means "/Storage". A refusal is 400 bad_request with its text.
std::expected<std::string, BridgeError> query_storage_path(std::string_view query);

// "%XY" with two hex digits becomes that byte; everything else stays, "+" included. The
// result is read as UTF-8 with ill-formed sequences replaced by U+FFFD.
std::string percent_decode(std::string_view text);

// The text after the last "/", or all of it when there is none.
std::string_view storage_path_name(std::string_view path);

}  // namespace fl::bridge

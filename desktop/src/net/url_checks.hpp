#pragma once
// Checks that every network target passes before anything is sent to it. The service domain
// and the object-store domains come from the build settings, never from the code.
#include "net/url.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace fl::net {

// True when host is the service domain or one of its sub-domains, byte for byte (the URL
// parser has lower-cased it already).
bool is_service_host(std::string_view host);

// True when host (in any case) is a sub-domain of an object-store domain. A bare domain or an
// empty label before it is refused.
bool is_object_store_host(std::string_view host);

// The storage server's URL: trimmed and without trailing "/", https only, on a named host of
// the service domain. A user name, password, query or fragment is refused, since everything in
// this text reaches every request made with it. Errors are the user's texts ("Server URL must
// use HTTPS", ...).
std::expected<std::string, std::string> check_server_url(std::string_view text);

enum class ObjectStoreUse {
    Upload,    // the path names "/b2api/" and an upload call
    Download,  // the path holds "/file/"
};

// The parsed object-store URL, or none when it is not an https URL without credentials on an
// object-store host with the path the use needs.
std::optional<ParsedUrl> object_store_url(std::string_view text, ObjectStoreUse use);

// The service web API base: trimmed, trailing "/" removed, https on the service domain. A
// development or test build also takes "localhost" / "127.0.0.1", over https or plain http; a
// release build never does. None when the base may not be used.
std::optional<std::string> service_api_base(std::string_view text);

enum class BuildKind { Development, Release };
// service_api_base as a build of that kind decides it; service_api_base is this build's.
std::optional<std::string> service_api_base_in(std::string_view text, BuildKind kind);

}  // namespace fl::net

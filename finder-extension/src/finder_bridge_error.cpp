/*
 * Turns a ProviderFailure into an fp::Error in the file provider or Cocoa domain. Bridge failures
 * go through from_bridge, which picks a code by kind and carries the bridge's text along. A
 * cancelled bridge request and a cancelled task end in the same error, without a text.
 */
#include "finder_bridge_error.hpp"

namespace fl::finder_extension {

namespace fp = fl::fileprovider;

namespace {

fp::Error cancelled_error() {
    return fp::Error::make(fp::cocoa_error_domain, static_cast<std::int64_t>(fp::CocoaErrorCode::UserCancelled));
}

fp::Error described(std::string_view domain, std::int64_t code, const std::string& text) {
    return fp::Error::with_description(domain, code, text);
}

fp::Error from_bridge(const FinderBridgeError& error) {
    using Kind = FinderBridgeError::Kind;
    const auto provider = [&](fp::FileProviderErrorCode code) {
        return described(fp::file_provider_error_domain, static_cast<std::int64_t>(code), error.text);
    };
    switch (error.kind) {
    case Kind::Unauthenticated: return provider(fp::FileProviderErrorCode::NotAuthenticated);
    case Kind::Unreachable: return provider(fp::FileProviderErrorCode::ServerUnreachable);
    case Kind::NotFound: return provider(fp::FileProviderErrorCode::NoSuchItem);
    case Kind::Quota: return provider(fp::FileProviderErrorCode::InsufficientQuota);
    case Kind::Cancelled: return cancelled_error();
    case Kind::Message: break;
    }
    // Kind::Message has no code of its own. It leaves the switch and shares the code that
    // finderCocoaError gives platform errors, so only the text tells them apart.
    return described(fp::cocoa_error_domain, static_cast<std::int64_t>(fp::CocoaErrorCode::XpcConnectionReplyInvalid),
                     error.text);
}

}  // namespace

fp::Error finderCocoaError(const ProviderFailure& failure) {
    if (const auto* bridge = std::get_if<FinderBridgeError>(&failure)) return from_bridge(*bridge);
    if (std::holds_alternative<TaskCancelled>(failure)) return cancelled_error();
    // The two checks above leave fp::Error as the remaining alternative. Its own domain and code
    // are dropped here; the description is what goes on.
    const auto& other = std::get<fp::Error>(failure);
    return described(fp::cocoa_error_domain, static_cast<std::int64_t>(fp::CocoaErrorCode::XpcConnectionReplyInvalid),
                     other.description);
}

}  // namespace fl::finder_extension

/*
 * Builds Error values: a domain and code without a text of their own get a generic sentence, so
 * make("D", 5) ends in "(D error 5.)".
 */
#include "fileprovider/error.hpp"

#include <fmt/format.h>

namespace fl::fileprovider {

Error Error::make(std::string_view domain, std::int64_t code) {
    return with_description(domain, code,
                            fmt::format("The operation couldn\u2019t be completed. ({} error {}.)", domain, code));
}

Error Error::make(FileProviderErrorCode code) {
    return make(file_provider_error_domain, static_cast<std::int64_t>(code));
}

Error Error::with_description(std::string_view domain, std::int64_t code, std::string_view description) {
    return Error{std::string(domain), code, std::string(description), nullptr};
}

// Works on a temporary, so it chains onto make(); copies of the result share one immutable cause.
Error Error::caused_by(Error cause) && {
    underlying = std::make_shared<const Error>(std::move(cause));
    return std::move(*this);
}

}  // namespace fl::fileprovider

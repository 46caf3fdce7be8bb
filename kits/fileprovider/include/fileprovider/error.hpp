#pragma once
// Errors as the system's frameworks report them: an error domain, a code, a localised
// description and, optionally, the underlying error that caused it. Following `underlying`
// walks the same chain the system builds with its underlying-error key.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace fl::fileprovider {

inline constexpr std::string_view cocoa_error_domain = "NSCocoaErrorDomain";
inline constexpr std::string_view posix_error_domain = "NSPOSIXErrorDomain";
inline constexpr std::string_view file_provider_error_domain = "NSFileProviderErrorDomain";

// The codes of file_provider_error_domain that our code names.
enum class FileProviderErrorCode : std::int64_t {
    NotAuthenticated = -1000,
    SyncAnchorExpired = -1002,
    InsufficientQuota = -1003,
    ServerUnreachable = -1004,
    NoSuchItem = -1005,
    ProviderDomainNotFound = -2013,
};

// The codes of cocoa_error_domain that our code names.
enum class CocoaErrorCode : std::int64_t {
    FileNoSuchFile = 4,
    FileReadNoPermission = 257,
    FileReadNoSuchFile = 260,
    FileWriteUnknown = 512,
    FileWriteFileExists = 516,
    UserCancelled = 3072,
    FeatureUnsupported = 3328,
    XpcConnectionReplyInvalid = 4101,
};

// The codes of posix_error_domain that our code names (the errno values of macOS).
enum class PosixErrorCode : std::int64_t {
    NoSuchFile = 2,
    FileExists = 17,
};

struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    std::shared_ptr<const Error> underlying;

    // An error without user info. Its description is the one the system gives such an error:
    // "The operation couldn’t be completed. ({domain} error {code}.)".
    static Error make(std::string_view domain, std::int64_t code);
    static Error make(FileProviderErrorCode code);

    // An error with the given description.
    static Error with_description(std::string_view domain, std::int64_t code, std::string_view description);

    // This error with `cause` as its underlying error.
    Error caused_by(Error cause) &&;

    bool is(std::string_view error_domain, std::int64_t error_code) const {
        return domain == error_domain && code == error_code;
    }
    bool is(FileProviderErrorCode error_code) const {
        return is(file_provider_error_domain, static_cast<std::int64_t>(error_code));
    }
    bool is(CocoaErrorCode error_code) const {
        return is(cocoa_error_domain, static_cast<std::int64_t>(error_code));
    }
    bool is(PosixErrorCode error_code) const {
        return is(posix_error_domain, static_cast<std::int64_t>(error_code));
    }
};

}  // namespace fl::fileprovider

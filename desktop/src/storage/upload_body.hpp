#pragma once
// The request body of an object-store upload: a range of a local file streamed in 1 MiB
// reads, never held whole, optionally followed by the 40 lower-case hex digits of its SHA-1
// (the object store's "hex_digits_at_end"). It notices a file that changes size while it is
// read, so that a cut or padded object is never sent as if it were the file.
#include "net/http_request.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fl::storage {

inline constexpr std::string_view kUploadEndedEarly = "The upload ended before the whole file was read.";
inline constexpr std::string_view kFileChangedSize = "The file changed size while it was uploading.";

enum class TrailingDigest { None, Sha1 };

inline constexpr std::size_t kObjectStoreReadSize = 1U << 20U;
inline constexpr std::size_t kStorageServerReadSize = 4U << 10U;

struct UploadBodyRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t file_size = 0;  // the size the upload was planned for
    TrailingDigest digest = TrailingDigest::None;
    // Called on the sending thread with the bytes of the range sent so far.
    std::function<void(std::uint64_t sent)> on_progress;
    std::size_t read_size = kObjectStoreReadSize;
};

class UploadFileBody {
public:
    // Opens the file; the error is the system's text.
    static std::expected<std::shared_ptr<UploadFileBody>, std::string> open(const std::filesystem::path& path,
                                                                            UploadBodyRange range);
    ~UploadFileBody();
    UploadFileBody(const UploadFileBody&) = delete;
    UploadFileBody& operator=(const UploadFileBody&) = delete;

    // The body for the HTTPS client; its length is the range plus 40 with a trailing digest.
    static net::ProducedBody produced(std::shared_ptr<UploadFileBody> body);

    // The hex SHA-1 of the range, once all of it has been read.
    const std::optional<std::string>& digest() const { return digest_; }
    // Why the body stopped on the local side (the file ended early, changed size, or could not
    // be read), or none.
    const std::optional<std::string>& local_failure() const { return local_failure_; }

private:
    UploadFileBody(int fd, UploadBodyRange range);
    std::expected<std::size_t, std::string> produce(std::span<char> out);
    std::size_t next_piece() const;
    std::expected<std::size_t, std::string> read_piece(std::span<char> into);
    std::expected<void, std::string> refill();
    std::unexpected<std::string> fail(std::string text);
    std::expected<void, std::string> finish_range();

    int fd_ = -1;
    UploadBodyRange range_;
    std::uint64_t read_ = 0;
    std::string buffer_;
    std::size_t buffer_pos_ = 0;
    struct Sha1;
    std::unique_ptr<Sha1> sha1_;
    std::optional<std::string> digest_;
    std::optional<std::string> local_failure_;
    bool trailer_sent_ = false;
};

}  // namespace fl::storage

/*
 * Streams a range of an open local file to an HTTP client that pulls it through a callback. Each
 * pull is served from the buffer or read straight into the caller's memory, and every piece read
 * passes through the hash, the progress callback and the end check. When the last byte has been
 * read, the file size is compared and the digest stored; the hex digits then follow as a trailer.
 * The position lives in plain members without a lock, so pulls must come one after another.
 */
#include "storage/upload_body.hpp"

#include "platform/errors.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fl::storage {

namespace {
constexpr std::uint64_t kDigestLength = 40;
}  // namespace

struct UploadFileBody::Sha1 {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    Sha1() { EVP_DigestInit_ex(context, EVP_sha1(), nullptr); }
    ~Sha1() { EVP_MD_CTX_free(context); }
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    // Finalizes the context, so it can be called only once per object. The 20 digest bytes become
    // 40 characters, high half first: 0x3f gives "3f".
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            text += kHex[digest[i] >> 4U];
            text += kHex[digest[i] & 0x0FU];
        }
        return text;
    }
};

std::expected<std::shared_ptr<UploadFileBody>, std::string> UploadFileBody::open(const std::filesystem::path& path,
                                                                                 UploadBodyRange range) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(platform::errno_text(errno));
    // The new object owns the descriptor from here and closes it in its destructor.
    return std::shared_ptr<UploadFileBody>(new UploadFileBody(fd, std::move(range)));
}

UploadFileBody::UploadFileBody(int fd, UploadBodyRange range) : fd_(fd), range_(std::move(range)) {
    if (range_.digest == TrailingDigest::Sha1) sha1_ = std::make_unique<Sha1>();
}

UploadFileBody::~UploadFileBody() {
    if (fd_ >= 0) ::close(fd_);
}

net::ProducedBody UploadFileBody::produced(std::shared_ptr<UploadFileBody> body) {
    // The length is announced before anything is read, so it must match what produce() delivers: a
    // 1,000-byte range with a digest is 1,040. The callback shares ownership, which keeps the file
    // open as long as the client holds the body.
    const std::uint64_t length =
        body->range_.length + (body->range_.digest == TrailingDigest::Sha1 ? kDigestLength : 0);
    return net::ProducedBody{[body](std::span<char> out) { return body->produce(out); }, length};
}

std::unexpected<std::string> UploadFileBody::fail(std::string text) {
    // Kept besides being returned, so that the uploader can tell a local fault from a network one
    // after the send has failed.
    local_failure_ = text;
    return std::unexpected(std::move(text));
}

// The size of the next read: read_size bytes, or what is left of the range.
std::size_t UploadFileBody::next_piece() const {
    // A read_size of 0 counts as 1, since an empty piece would never advance the range. A range of
    // 2.5 MiB in 1 MiB reads gives pieces of 1, 1 and 0.5 MiB.
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::size_t>(range_.read_size, 1), range_.length - read_));
}

// Reads the next into.size() bytes of the range into into, whole.
std::expected<std::size_t, std::string> UploadFileBody::read_piece(std::span<char> into) {
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n =
            ::pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(range_.offset + read_ + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("Could not read the local file: " + platform::errno_text(errno));
        // End of file inside a piece means the file is now shorter than the range needs.
        if (n == 0) return fail(std::string{kUploadEndedEarly});
        got += static_cast<std::size_t>(n);
    }
    if (sha1_) EVP_DigestUpdate(sha1_->context, into.data(), got);
    read_ += got;
    if (range_.on_progress) range_.on_progress(read_);
    // The check runs before the last piece is handed out, so a file of another size fails the body
    // before it is complete. The hash has been updated by then and covers the whole range.
    if (read_ == range_.length) {
        if (auto finished = finish_range(); !finished) return std::unexpected(finished.error());
    }
    return got;
}

std::expected<void, std::string> UploadFileBody::refill() {
    buffer_.resize(next_piece());
    buffer_pos_ = 0;
    if (auto got = read_piece(buffer_); !got) return std::unexpected(got.error());
    return {};
}

// The range is read: the file must still have the size the upload was planned for, or the
// object would be a cut or padded copy of what is on disk now.
std::expected<void, std::string> UploadFileBody::finish_range() {
    struct stat info{};
    if (::fstat(fd_, &info) != 0) return fail("Could not read the local file: " + platform::errno_text(errno));
    if (static_cast<std::uint64_t>(info.st_size) != range_.file_size) return fail(std::string{kFileChangedSize});
    // digest_ is set even without SHA-1, to an empty text, because a set value also marks the
    // range as finished.
    if (sha1_) digest_ = sha1_->hex();
    else digest_ = std::string{};
    return {};
}

std::expected<std::size_t, std::string> UploadFileBody::produce(std::span<char> out) {
    // Equal positions mean that everything buffered has been handed out, which is also the state
    // at the start.
    if (buffer_pos_ == buffer_.size()) {
        // Room for a whole piece: read it straight into the sender's buffer, saving a copy.
        if (read_ < range_.length && out.size() >= next_piece()) return read_piece(out.first(next_piece()));
        if (read_ < range_.length) {
            if (auto filled = refill(); !filled) return std::unexpected(filled.error());
        } else if (read_ == 0 && !digest_) {
            if (auto finished = finish_range(); !finished) return std::unexpected(finished.error());
        }
        if (buffer_pos_ == buffer_.size()) {
            // Returning 0 ends the body: at once without a digest, otherwise on the call after the
            // digits have gone out.
            if (range_.digest != TrailingDigest::Sha1 || trailer_sent_ || !digest_) return 0;
            buffer_ = *digest_;
            buffer_pos_ = 0;
            trailer_sent_ = true;
        }
    }
    // The trailer takes the same path as file data, so a small receiver gets it in steps: 40
    // digits into 16-byte buffers go out as 16, 16 and 8.
    const std::size_t n = std::min(out.size(), buffer_.size() - buffer_pos_);
    std::memcpy(out.data(), buffer_.data() + buffer_pos_, n);
    buffer_pos_ += n;
    return n;
}

}  // namespace fl::storage

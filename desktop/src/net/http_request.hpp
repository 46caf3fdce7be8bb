#pragma once
// What a caller hands to the HTTPS client: the request, where its body comes from, and the
// failure record every transfer reports.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fl::net {

struct HttpHeader {
    std::string name;
    std::string value;
};

// length bytes of a file from offset on; the file is opened when the request is sent.
struct FileRange {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Fills the buffer with the next bytes of the body and returns how many; 0 ends the body. An
// error text ends the request with that cause. Called on the sending thread; blocking in it
// slows the upload down, which is the intended back-pressure.
using BodyProducer = std::function<std::expected<std::size_t, std::string>(std::span<char>)>;

struct ProducedBody {
    BodyProducer produce;
    std::optional<std::uint64_t> length;  // none: sent chunked
};

// No body, bytes in memory, a file range, or a producer.
using RequestBody = std::variant<std::monostate, std::string, FileRange, ProducedBody>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;  // sent in this order; Content-Length comes from the body
    RequestBody body;
    // Replaces the client's total limit for this request alone.
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt;

    void add_header(std::string name, std::string value) { headers.push_back({std::move(name), std::move(value)}); }
};

// Why a transfer failed. The phase keeps a failure before the reply head apart from one while
// the body was read: callers retry or word them differently.
enum class HttpPhase { Request, Body };

enum class HttpFailure {
    InvalidRequest,  // refused before anything was sent (bad header, unreadable URL, ...)
    Resolve,
    Refused,
    TimedOut,
    Tls,
    Reset,
    Closed,      // the peer closed the connection early
    BodySource,  // the request body could not be read
    Redirect,    // a redirect the caller's rule refused, or too many
    Consumer,    // the reply's consumer stopped with its own text, kept as the message
    Cancelled,
    Other,
};

struct HttpError {
    HttpPhase phase = HttpPhase::Request;
    HttpFailure failure = HttpFailure::Other;
    std::string message;  // "error sending request: ..." or "error decoding response body: ..."
};

// Cancels a transfer from any thread; copies share one flag. The transfer ends within a tenth
// of a second with HttpFailure::Cancelled.
class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true); }
    bool cancelled() const { return flag_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// True when a header name is a token and neither it nor the value holds CR, LF or NUL.
bool is_valid_header(const HttpHeader& header);

}  // namespace fl::net

#pragma once
// Test-only: the server side of a WebSocket (handshake answer, reading the browser's masked
// frames, writing unmasked text frames) for the loopback transport's call channel. A browser
// pauses every HTTP request of a routed test page to show it to the test driver, so a call
// of several megabytes posted over HTTP cost a third of a second; frames of an open socket
// are not shown.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fl::testkit {

inline constexpr unsigned websocket_text = 0x1;
inline constexpr unsigned websocket_close = 0x8;
inline constexpr unsigned websocket_pong = 0xA;

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key.
std::string websocket_accept(std::string_view key);

// The header of an unmasked final frame of `opcode` carrying `length` bytes.
std::string websocket_frame_head(unsigned opcode, std::size_t length);

struct WebSocketMessage {
    enum class Kind { Text, Ping, Close } kind = Kind::Text;
    std::string data;
};

// Whole messages from a socket, continuation frames joined. Frames must be masked, as a
// browser's are; a message above `limit` bytes, a binary message or broken framing ends the
// stream, as does `stopping`.
class WebSocketReader {
public:
    WebSocketReader(int fd, std::size_t limit) : fd_(fd), limit_(limit) {}
    std::optional<WebSocketMessage> next(const std::atomic<bool>& stopping);

private:
    bool fill(std::size_t need, const std::atomic<bool>& stopping);
    int fd_;
    std::size_t limit_;
    std::string buffer_;
    std::size_t at_ = 0;
};

// The writing side, shared with answers that arrive on other threads; closed once the
// connection ends, after which sends are dropped (the socket's number may be reused).
class WebSocketWriter {
public:
    explicit WebSocketWriter(int fd) : fd_(fd) {}
    // One frame of `prefix` then `payload`, without joining them first.
    void send(unsigned opcode, std::string_view payload, std::string_view prefix = {});
    void close();

private:
    std::mutex mutex_;
    int fd_;
    bool open_ = true;
};

}  // namespace fl::testkit

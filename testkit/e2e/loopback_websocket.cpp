/*
 * Implements the server's side of a WebSocket: the handshake answer, frame heads, reading and
 * writing. The reader gathers raw bytes in buffer_, cuts one frame at a time out of them and joins
 * text fragments until a message is whole; at_ marks how much of the buffer is used up. A frame it
 * will not accept ends in nullopt, just as a closed connection or a stop does. The writer can be
 * shared between threads, and its lock keeps frames whole.
 */
#include "loopback_websocket.hpp"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace fl::testkit {

namespace {

constexpr std::string_view kHandshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr unsigned kContinuation = 0x0, kPing = 0x9;
constexpr std::size_t kReadSize = 1 << 18;

void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto put = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (put <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(put));
    }
}

}  // namespace

std::string websocket_accept(std::string_view key) {
    const std::string joined = std::string(key) + std::string(kHandshakeGuid);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(joined.data(), joined.size(), digest.data(), &size, EVP_sha1(), nullptr);
    // A SHA-1 digest has 20 bytes, so this makes 4 * 7 = 28 characters. EVP_EncodeBlock() also
    // writes a closing zero byte, which falls on the string's own terminator.
    std::string out(4 * ((size + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest.data(), static_cast<int>(size));
    return out;
}

std::string websocket_frame_head(unsigned opcode, std::size_t length) {
    // The top bit marks a final frame; the mask bit in the next byte stays clear, as a server's
    // frames are not masked. A length of 300 gives the bytes 126, 1 and 44.
    std::string head(1, static_cast<char>(0x80U | opcode));
    if (length < 126) {
        head += static_cast<char>(length);
    } else if (length <= 0xFFFF) {
        head += static_cast<char>(126);
        for (int shift = 8; shift >= 0; shift -= 8) head += static_cast<char>(length >> shift & 0xFFU);
    } else {
        head += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) head += static_cast<char>(static_cast<std::uint64_t>(length) >> shift & 0xFFU);
    }
    return head;
}

bool WebSocketReader::fill(std::size_t need, const std::atomic<bool>& stopping) {
    while (buffer_.size() - at_ < need) {
        if (stopping) return false;
        pollfd waiting{fd_, POLLIN, 0};
        // A second at most, so that a stopping transport is noticed.
        if (::poll(&waiting, 1, 1000) == 0) continue;
        const auto old = buffer_.size();
        // Grows by at least kReadSize, so that small frames need few reads, or by what is missing
        // when a larger frame is due. The resize after the read gives back the part that was not
        // filled.
        buffer_.resize(old + std::max(kReadSize, need - (old - at_)));
        const auto got = ::read(fd_, buffer_.data() + old, buffer_.size() - old);
        buffer_.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got <= 0) return false;
    }
    return true;
}

std::optional<WebSocketMessage> WebSocketReader::next(const std::atomic<bool>& stopping) {
    WebSocketMessage message;
    bool started = false;
    for (;;) {
        // What the last message left unread moves to the front.
        if (at_ > 0) {
            buffer_.erase(0, at_);
            at_ = 0;
            // A photo's worth of buffer is not kept for the small calls that follow.
            if (buffer_.empty() && buffer_.capacity() > 4 * kReadSize) buffer_ = std::string();
        }
        if (!fill(2, stopping)) return std::nullopt;
        const auto first = static_cast<unsigned char>(buffer_[0]);
        const auto second = static_cast<unsigned char>(buffer_[1]);
        const bool final = (first & 0x80U) != 0;
        const unsigned opcode = first & 0x0FU;
        if ((second & 0x80U) == 0 || (first & 0x70U) != 0) return std::nullopt;
        std::size_t head = 2;
        std::uint64_t length = second & 0x7FU;
        if (length >= 126) {
            const std::size_t bytes = length == 126 ? 2 : 8;
            if (!fill(head + bytes, stopping)) return std::nullopt;
            length = 0;
            for (std::size_t i = 0; i < bytes; ++i) length = length << 8U | static_cast<unsigned char>(buffer_[head + i]);
            head += bytes;
        }
        // Tested before the payload is read, so a huge announced length reserves no memory. The
        // first test also keeps the sum in the second from wrapping around.
        if (length > limit_ || message.data.size() + length > limit_) return std::nullopt;
        if (!fill(head + 4 + length, stopping)) return std::nullopt;
        std::array<unsigned char, 4> mask{};
        std::memcpy(mask.data(), buffer_.data() + head, 4);
        const char* payload = buffer_.data() + head + 4;
        const bool control = (opcode & 0x8U) != 0;
        std::string unmasked(length, '\0');
        for (std::size_t i = 0; i < length; ++i) unmasked[i] = static_cast<char>(payload[i] ^ mask[i & 3U]);
        at_ = head + 4 + length;
        if (control) {
            if (opcode == websocket_close) return WebSocketMessage{WebSocketMessage::Kind::Close, std::move(unmasked)};
            if (opcode == kPing) return WebSocketMessage{WebSocketMessage::Kind::Ping, std::move(unmasked)};
            continue;  // a pong
        }
        // A message starts with a text frame and goes on with continuation frames: "Hel" and then
        // "lo" give "Hello". A binary frame ends the reading.
        if (opcode != (started ? kContinuation : websocket_text)) return std::nullopt;
        started = true;
        if (message.data.empty()) message.data = std::move(unmasked);
        else message.data += unmasked;
        if (final) return message;
    }
}

void WebSocketWriter::send(unsigned opcode, std::string_view payload, std::string_view prefix) {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    // The announced length covers prefix and payload, so both form one message. The lock spans
    // both writes, since another thread's frame between them would corrupt the stream.
    write_all(fd_, websocket_frame_head(opcode, prefix.size() + payload.size()) + std::string(prefix));
    write_all(fd_, payload);
}

void WebSocketWriter::close() {
    std::lock_guard lock(mutex_);
    // Taking the lock waits for a send under way; later ones do nothing. The descriptor itself
    // stays open here.
    open_ = false;
}

}  // namespace fl::testkit

/*
 * Turns the bytes of a connection into one request or a refusal to answer with. Reads feed the
 * head reader until it leaves NeedMore; then an upload goes to receive_upload, and any other body
 * is collected in memory up to its declared length. Each refusal made here also says whether the
 * peer may still be sending.
 */
#include "bridge/request_receiver.hpp"

#include "bridge/request_head.hpp"

#include "bridge/asio.hpp"
#include <fmt/format.h>


namespace fl::bridge {

namespace {

constexpr std::size_t kReadChunk = 4096;

ReceivedRequest refused(BridgeError error, bool unread) {
    ReceivedRequest received;
    received.refusal = std::move(error);
    received.unread = unread;
    return received;
}

}  // namespace

BridgeError read_failure(const std::error_code& error) {
    return BridgeError::bad_request(fmt::format("Could not read the request: {}", error.message()));
}

asio::awaitable<ReceivedRequest> receive_request(ConnectionIo& io, const BridgeRoutes& routes) {
    RequestHeadReader reader;
    while (reader.status() == RequestHeadReader::Status::NeedMore) {
        const ReadResult got = io.read_now(reader.prepare(kReadChunk));
        // Needed after a failed read too: prepare has already grown the buffer by 4096 bytes, and
        // committing 0 takes them back.
        reader.commit(got.error ? 0 : got.bytes);
        if (got.error == asio::error::would_block) {
            // Wait without a buffer, so an idle connection costs little.
            if (const std::error_code error = co_await io.wait_readable(ReadLimit::Idle))
                co_return refused(read_failure(error), true);
        } else if (got.error == asio::error::eof) {
            // Makes the reader Failed, which ends the loop.
            reader.finish();
        } else if (got.error) {
            co_return refused(read_failure(got.error), true);
        }
    }
    if (reader.status() == RequestHeadReader::Status::Failed)
        co_return refused(BridgeError::bad_request(std::string{head_error_text(reader.error())}),
                          reader.error() == HeadError::TooLarge);

    BridgeRequest request = parse_request_head(reader.head());
    // rest() is a view into reader, which stays alive in this frame while the upload is awaited.
    if (request.path == "/v1/upload") co_return co_await receive_upload(io, routes, std::move(request), reader.rest());

    const std::uint64_t length = content_length(request.headers);
    // Judged by the declared length, before any more of the body is read.
    if (length > kMaxBodyBytes) co_return refused(BridgeError::bad_request("Request is too large", 413), true);

    request.body.assign(reader.rest());
    while (request.body.size() < length) {
        // Read straight into the body: a buffer in this frame would be paid by every connection.
        const std::size_t held = request.body.size();
        request.body.resize(held + kReadChunk);
        const ReadResult got = co_await io.read_some({request.body.data() + held, kReadChunk}, ReadLimit::Idle);
        request.body.resize(held + (got.error ? 0 : got.bytes));
        if (got.error == asio::error::eof) break;
        if (got.error) co_return refused(read_failure(got.error), true);
    }
    // With a length of 10, 7 bytes and then a close are refused with nothing unread; 12 bytes that
    // came with the head skip the loop and are refused as unread.
    if (request.body.size() != length)
        co_return refused(BridgeError::bad_request("The request ended before the whole body arrived."),
                          request.body.size() > length);

    ReceivedRequest received;
    received.request = std::move(request);
    co_return received;
}

}  // namespace fl::bridge

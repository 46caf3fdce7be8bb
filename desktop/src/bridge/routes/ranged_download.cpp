/*
 * Fetches a file in parallel ranged pieces into a temporary file and streams it to Finder in order
 * while later pieces are still arriving. stream_bridge_download() plans the pieces, sizes the file
 * and hands both to a PieceRunner, whose loop starts pieces, sends what is ready and sleeps until
 * woken. Blocking threads write the file and then publish per-piece byte counts, and the sender
 * reads no further than those counts. An error before the reply head leaves the connection unused,
 * so the caller can still answer another way; after the head the result is a closed error.
 */
#include "bridge/routes/ranged_download.hpp"

#include "bridge/connection_file.hpp"
#include "bridge/download_framing.hpp"
#include "platform/errors.hpp"
#include "storage/blocking_pool.hpp"
#include "storage/part_plan.hpp"
#include "storage/transfer_board.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace fl::bridge::routes {

namespace {

// Largest chunk sent to Finder; send_blocks() holds up to two such blocks, one being sent and one
// being read.
constexpr std::size_t kBlock = 1'048'576;
// What one piece reads from storage at a time: up to 32 pieces run at once.
constexpr std::size_t kPieceBuffer = 262'144;

enum class PieceState { Waiting, Running, Done, Failed };

// What piece tasks share with the route, kept alive by each task; the counters are written on
// blocking threads, everything else on the connection's strand.
struct Assembly {
    // The counters are sized from the member plan, not from the moved-from argument, so plan must
    // stay declared above them.
    Assembly(const RangedSource& from, storage::PartPlan pieces, platform::TempFile target, FinderLink& link)
        : source(from), plan(std::move(pieces)), file(std::move(target)), written(plan.size()), accepted(plan.size()),
          wake(link.waker()) {}

    // Borrowed from the caller; this holds because run() does not return while a piece task is
    // running.
    const RangedSource& source;
    const storage::PartPlan plan;
    platform::TempFile file;
    std::vector<std::atomic<std::uint64_t>> written;  // bytes of each piece on disk
    std::vector<std::atomic<bool>> accepted;         // the piece's ranged reply head was right
    std::function<void()> wake;
    // Stops the pieces on the wire: Finder left or a piece failed. Apart from Finder's own
    // token, since after a failure before the head the route still fetches the file whole.
    net::CancelToken stop;
};

BridgeError stopped_stream(const net::HttpError& error) {
    return BridgeError::unreachable("The download stopped: " + error.message);
}

// Either header may be absent and is then not checked. A piece at offset 100 with length 50 must
// announce 50 bytes and the range 100 to 149.
std::expected<void, BridgeError> check_piece_head(const net::HttpReply& reply, const storage::FilePart& part) {
    const auto length = reply.head().content_length();
    if (length && *length != part.length) return std::unexpected(BridgeError::storage(std::string{kPieceTooLong}, 502));
    const auto range = reply.head().header("Content-Range");
    // A range of the right length elsewhere in the file would be written at the wrong place.
    if (range && !content_range_matches(*range, part.offset, part.offset + part.length - 1))
        return std::unexpected(BridgeError::storage(std::string{kWrongPiece}, 502));
    return {};
}

// One piece on a blocking thread: the ranged GET and its body written at the piece's offset.
std::expected<void, BridgeError> fetch_piece(Assembly& assembly, std::size_t index) {
    const storage::FilePart part = assembly.plan[index];
    const RangedSource& source = assembly.source;
    const storage::DownloadSource ticket{source.ticket};
    // The range includes both ends, hence the minus one. The time limit follows the piece's
    // length, not the file's.
    const storage::DownloadGet get{ticket, source.path, storage::download_time_limit(part.length),
                                   std::pair{part.offset, part.offset + part.length - 1}};
    auto reply = storage::send_download(source.session, get, assembly.stop);
    if (!reply) return std::unexpected(std::move(reply.error()));
    const int status = reply->status();
    // The pacer is told to slow down, so start_pieces() sees its current slot count on later
    // passes; this piece itself is not retried.
    if (status == 429 || status == 503) {
        source.state->pacer->slow_down_transfers();
        return std::unexpected(BridgeError::storage(std::string{kSlowDown}, static_cast<std::uint16_t>(status)));
    }
    // A 200 would carry the file from its first byte, which must not land at this piece's offset.
    if (status != 206) return std::unexpected(BridgeError::storage(std::string{kWrongPiece}, static_cast<std::uint16_t>(status)));
    if (auto head = check_piece_head(*reply, part); !head) return head;
    // Set before the body is read: piece 0's flag is what lets send_ready() write the reply head.
    assembly.accepted[index] = true;
    assembly.wake();

    std::vector<char> buffer(kPieceBuffer);
    std::uint64_t done = 0;
    while (done < part.length) {
        // Capped at what the piece still lacks, so a longer body cannot spill into the next piece.
        // A piece of 300,000 bytes asks for at most 262,144, then 37,856 if that read was full.
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), part.length - done));
        auto got = reply->read(std::span{buffer.data(), room});
        if (!got) return std::unexpected(stopped_stream(got.error()));
        if (*got == 0) return std::unexpected(BridgeError::storage(std::string{kPieceShort}, 502));
        // pwrite() may store less than asked, so it repeats from where it stopped. It takes an
        // explicit offset, so pieces can share the descriptor without a common file position.
        for (std::size_t put = 0; put < *got;) {
            const ssize_t n = ::pwrite(assembly.file.fd.get(), buffer.data() + put, *got - put,
                                       static_cast<off_t>(part.offset + done + put));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::unexpected(BridgeError::storage("Could not store the download: " + platform::errno_text(errno)));
            put += static_cast<std::size_t>(n);
        }
        done += *got;
        // Published after the bytes are written; the release pairs with the acquire in
        // send_ready(), so a count it sees refers to bytes it can read back.
        assembly.written[index].store(done, std::memory_order_release);
        source.state->pacer->count_transferred_bytes(*got);
        storage::transfer_board().add_transfer_progress(source.hold_id, *got);
        assembly.wake();
    }
    return {};
}

// The route's side: which pieces run, which failed, and how far Finder has been sent.
class PieceRunner {
public:
    PieceRunner(std::shared_ptr<Assembly> assembly, FinderLink& link)
        : assembly_(std::move(assembly)), link_(link), states_(assembly_->plan.size(), PieceState::Waiting) {}

    // Each pass starts what it may, sends what it can, then waits. The loop ends when every piece
    // is sent, or after a failure or Finder's leaving once running_ is zero; both ways no task is
    // left that could touch this object.
    asio::awaitable<std::expected<void, BridgeError>> run() {
        while (true) {
            // Pieces listen to stop alone, so Finder's leaving has to be passed on here.
            if (link_.gone().cancelled()) assembly_->stop.cancel();
            start_pieces();
            if (auto sent = co_await send_ready(); !sent) fail(std::move(sent.error()));
            if (next_send_ == states_.size() && !failure_) break;
            if (running_ == 0 && (failure_ || link_.gone().cancelled())) break;
            // A wake that came during the send was kept, so this returns at once and no progress
            // is missed.
            co_await link_.wait_for_news();
        }
        if (!failure_ && next_send_ == states_.size()) {
            if (auto ended = co_await link_.write_end(); !ended) fail(BridgeError::network(std::move(ended.error())));
        }
        if (!failure_ && next_send_ == states_.size()) co_return std::expected<void, BridgeError>{};
        // An error reply can no longer follow the head, so the actual cause is replaced by the
        // closed error.
        if (link_.head_sent()) co_return std::unexpected(BridgeError::closed(std::string{kStoppedAfterHead}));
        co_return std::unexpected(failure_.value_or(BridgeError::storage(std::string{kPieceStopped})));
    }

private:
    // Overwrites an earlier failure. piece_task() checks failure_ first, so pieces that end
    // because of this cancel do not hide the cause.
    void fail(BridgeError error) {
        failure_ = std::move(error);
        // Nothing more reaches Finder once a piece failed: the pieces still on the wire stop.
        assembly_->stop.cancel();
    }

    // The slot count is read anew for each start: with 3 running and 4 slots one more starts, and
    // if the count falls to 2, running pieces go on but none is added.
    void start_pieces() {
        const auto& pacer = assembly_->source.state->pacer;
        while (!failure_ && !assembly_->stop.cancelled() && next_start_ < states_.size() &&
               running_ < pacer->transfer_slots()) {
            const std::size_t index = next_start_++;
            states_[index] = PieceState::Running;
            // Counted at the spawn, before the task gets a slot, so this loop cannot overshoot the
            // limit.
            ++running_;
            asio::co_spawn(link_executor(), piece_task(index), asio::detached);
        }
    }

    asio::any_io_executor link_executor() const { return executor_; }

    asio::awaitable<void> piece_task(std::size_t index) {
        auto assembly = assembly_;  // the task's own reference
        std::expected<void, BridgeError> outcome = std::unexpected(BridgeError::storage(std::string{kPieceStopped}));
        try {
            storage::TransferSlot slot = co_await assembly->source.state->pacer->acquire_transfer_slot();
            // Waiting for a slot can take a while, and the download may have been stopped
            // meanwhile; outcome then keeps its stopped error.
            if (!assembly->stop.cancelled()) {
                auto fetch = [&assembly, index] { return fetch_piece(*assembly, index); };
                outcome = co_await storage::run_blocking(fetch);
            }
        } catch (const std::exception&) {
            // Exceptions end here so that the count below still drops; otherwise run() would wait
            // for this task forever.
            outcome = std::unexpected(BridgeError::storage(std::string{kPieceStopped}));
        }
        // No suspension from here to the end, so run() sees the count, the state and the failure
        // change together.
        --running_;
        if (outcome) {
            states_[index] = PieceState::Done;
        } else {
            states_[index] = PieceState::Failed;
            if (!failure_) fail(std::move(outcome.error()));
        }
        assembly->wake();
    }

    // Sends whatever the next pieces have on disk, in order, up to the first missing byte.
    asio::awaitable<std::expected<void, BridgeError>> send_ready() {
        while (next_send_ < states_.size() && !failure_) {
            if (!link_.head_sent()) {
                // Holding the head back until storage has accepted piece 0 leaves room for an
                // error reply if it refuses.
                if (!assembly_->accepted[0].load()) co_return std::expected<void, BridgeError>{};
                if (auto head = co_await link_.write_head(); !head) co_return std::unexpected(BridgeError::network(head.error()));
            }
            const storage::FilePart part = assembly_->plan[next_send_];
            const std::uint64_t on_disk = assembly_->written[next_send_].load(std::memory_order_acquire);
            if (auto sent = co_await send_blocks(part.offset, on_disk); !sent) co_return sent;
            // Not an error here, because piece_task() has already recorded the failure.
            if (states_[next_send_] == PieceState::Failed) co_return std::expected<void, BridgeError>{};
            // The piece may have finished while its older count was being sent. With 6 MB of 8
            // sent it stays current even if Done, and the piece's last wake brings the loop back
            // for the rest.
            if (states_[next_send_] != PieceState::Done || sent_in_piece_ < part.length)
                co_return std::expected<void, BridgeError>{};
            ++next_send_;
            sent_in_piece_ = 0;
        }
        co_return std::expected<void, BridgeError>{};
    }

    // Sends the piece's bytes from sent_in_piece_ up to on_disk, reading the next block from the
    // file while the current one goes to Finder.
    asio::awaitable<std::expected<void, BridgeError>> send_blocks(std::uint64_t piece_offset, std::uint64_t on_disk) {
        using namespace asio::experimental::awaitable_operators;
        // With nothing sent and 2,500,000 bytes on disk the blocks are 1,048,576, 1,048,576 and
        // 402,848 bytes.
        const auto length_at = [&](std::uint64_t at) {
            return static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, on_disk - at));
        };
        // Also keeps an empty chunk from being written, which in chunked encoding would end the
        // body.
        if (sent_in_piece_ >= on_disk) co_return std::expected<void, BridgeError>{};
        auto block = co_await read_block(piece_offset + sent_in_piece_, length_at(sent_in_piece_));
        while (true) {
            if (!block) co_return std::unexpected(std::move(block.error()));
            const std::uint64_t next = sent_in_piece_ + block->size();
            if (next >= on_disk) {
                if (auto put = co_await link_.write_chunk(*block); !put)
                    co_return std::unexpected(BridgeError::network(std::move(put.error())));
                sent_in_piece_ = next;
                co_return std::expected<void, BridgeError>{};
            }
            // Both sides report failure in their results, so both finish before block is replaced;
            // the chunk being written points into it.
            auto [put, following] =
                co_await (link_.write_chunk(*block) && read_block(piece_offset + next, length_at(next)));
            if (!put) co_return std::unexpected(BridgeError::network(std::move(put.error())));
            // Advances after the chunk went out, so the position counts just what was written to
            // the connection.
            sent_in_piece_ = next;
            block = std::move(following);
        }
    }

    asio::awaitable<std::expected<std::vector<char>, BridgeError>> read_block(std::uint64_t offset, std::size_t length) {
        const int fd = assembly_->file.fd.get();
        auto read = [fd, offset, length]() -> std::expected<std::vector<char>, BridgeError> {
            std::vector<char> block(length);
            for (std::size_t got = 0; got < length;) {
                const ssize_t n = ::pread(fd, block.data() + got, length - got, static_cast<off_t>(offset + got));
                if (n < 0 && errno == EINTR) continue;
                // Zero bytes would repeat forever if retried, so an early end of file is an error
                // like any other.
                if (n <= 0) {
                    const std::string cause = n == 0 ? "the file ended early" : platform::errno_text(errno);
                    return std::unexpected(BridgeError::storage("Could not read the download: " + cause));
                }
                got += static_cast<std::size_t>(n);
            }
            return block;
        };
        try {
            co_return co_await storage::run_blocking(read);
        } catch (const std::exception&) {
            co_return std::unexpected(BridgeError::storage(std::string{kPieceStopped}));
        }
    }

public:
    // Must be called before run(), which spawns the piece tasks on this executor and relies on it
    // being the connection's strand for the unlocked members.
    void set_executor(asio::any_io_executor executor) { executor_ = std::move(executor); }

private:
    std::shared_ptr<Assembly> assembly_;
    FinderLink& link_;
    std::vector<PieceState> states_;
    asio::any_io_executor executor_;
    // Moves forward only, so a piece is started once and a failed one is not tried again.
    std::size_t next_start_ = 0;
    std::size_t next_send_ = 0;
    // Counted within piece next_send_, and set back to 0 when that advances.
    std::uint64_t sent_in_piece_ = 0;
    std::size_t running_ = 0;
    std::optional<BridgeError> failure_;
};

std::expected<platform::TempFile, BridgeError> assembly_file(std::uint64_t size) {
    auto file = create_finder_temp_file();
    if (!file) return std::unexpected(BridgeError::storage("Could not store the download: " + file.error()));
    if (::ftruncate(file->fd.get(), static_cast<off_t>(size)) != 0) {
        // Taken before the removal, which could change errno.
        const std::string cause = platform::errno_text(errno);
        std::error_code ignored;
        std::filesystem::remove(file->path, ignored);
        return std::unexpected(BridgeError::storage("Could not store the download: " + cause));
    }
    return std::move(*file);
}

}  // namespace

asio::awaitable<std::expected<void, BridgeError>> stream_bridge_download(FinderLink& link, const RangedSource& source) {
    auto plan = storage::plan_parts(source.size);
    // A file that does not split into at least two pieces is refused before anything is created or
    // sent.
    if (!plan || plan->size() < 2) co_return std::unexpected(BridgeError::storage(std::string{kOnePiece}));
    auto file = assembly_file(source.size);
    if (!file) co_return std::unexpected(std::move(file.error()));
    // Copied now because the file is moved into the assembly below, and the path is needed for the
    // removal at the end.
    const std::filesystem::path path = file->path;
    auto assembly = std::make_shared<Assembly>(source, std::move(*plan), std::move(*file), link);
    PieceRunner runner(assembly, link);
    // Piece tasks then share the executor of this coroutine, which is how they can update the
    // runner without a lock.
    runner.set_executor(co_await asio::this_coro::executor);
    auto outcome = co_await runner.run();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    co_return outcome;
}

}  // namespace fl::bridge::routes

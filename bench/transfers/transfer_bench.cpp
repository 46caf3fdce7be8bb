// One transfer through upload_local_file or download_remote_file, with a board row as the web
// interface would have it. Prints {"seconds": s, "peakRssKiB": k, "boardDone": n,
// "boardMoving": m}, m being how many looks at the board every 50 ms found the row part way.
//
//   transfer_bench upload LOCAL_FILE UPLOAD_URL API_KEY
//   transfer_bench download LOCAL_FILE DOWNLOAD_URL API_KEY
#include "storage/download_remote_file.hpp"
#include "storage/transfer_board.hpp"
#include "storage/upload_local_file.hpp"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

namespace {

using fl::storage::transfer_board;

struct RowProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// Reads the first active row, which is the one main puts on the board. With no active row both
// numbers are 0, which the watcher does not count as movement.
RowProgress board_row() {
    const auto snapshot = transfer_board().snapshot({});
    if (snapshot["active"].empty()) return {};
    const auto& row = snapshot["active"][0];
    return {row["bytesDone"].get<std::uint64_t>(), row["bytesTotal"].get<std::uint64_t>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: transfer_bench upload|download LOCAL_FILE URL API_KEY\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    fl::storage::AppActivity activity;
    // The row has to be on the board before the transfer begins. Its id "bench" is the same string
    // both branches below pass as progress_id, which ties the transfer's progress to this row.
    activity.active.push_back({"bench", std::string{mode}, "bench.bin", "bench", 0});
    transfer_board().sync_app(activity);

    // The watcher thread and the main thread share these two, so both are atomic.
    std::atomic<bool> finished{false};
    std::atomic<unsigned> moving{0};
    std::thread watcher([&] {
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds{50});
            const auto row = board_row();
            // Counts only looks strictly between start and end: 100 of 400 bytes counts, 0 of 400
            // and 400 of 400 do not. As the loop sleeps before it looks, a very short transfer may
            // well leave the count at 0.
            if (row.done > 0 && row.done < row.total) ++moving;
        }
    });
    const auto started = std::chrono::steady_clock::now();
    std::expected<nlohmann::json, std::string> result;
    // Any word other than "upload" takes the download branch.
    if (mode == "upload") {
        fl::storage::UploadLocalFileArgs args;
        args.local_path = argv[2];
        args.upload_url = argv[3];
        args.auth_mode = "direct";
        args.api_key = argv[4];
        args.progress_id = "bench";
        result = fl::storage::upload_local_file(args, transfer_board());
    } else {
        fl::storage::DownloadRemoteFileArgs args;
        args.local_path = argv[2];
        args.download_url = argv[3];
        args.auth_mode = "direct";
        args.api_key = argv[4];
        args.progress_id = "bench";
        result = fl::storage::download_remote_file(args, transfer_board());
    }
    // Taken before the watcher is joined, which may sleep for up to 50 ms more and would add that
    // to the figure.
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    finished = true;
    watcher.join();
    // Looked at only after the join: returning with the thread still joinable would end the
    // process through std::terminate.
    if (!result) {
        std::fprintf(stderr, "[transfer_bench] %s\n", result.error().c_str());
        return 1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The peak is that of the whole process, in KiB on Linux. boardDone is read again here, after
    // the transfer, and is 0 if the row is no longer active.
    std::printf("{\"seconds\": %.3f, \"peakRssKiB\": %ld, \"boardDone\": %llu, \"boardMoving\": %u}\n",
                seconds.count(), usage.ru_maxrss, static_cast<unsigned long long>(board_row().done), moving.load());
    return 0;
}

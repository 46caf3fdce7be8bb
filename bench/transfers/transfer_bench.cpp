// One transfer through upload_local_file or download_remote_file, with a board row as the web
// interface would have it. Prints {"seconds": s, "peakRssKiB": k, "boardDone": n}.
//
//   transfer_bench upload LOCAL_FILE UPLOAD_URL API_KEY
//   transfer_bench download LOCAL_FILE DOWNLOAD_URL API_KEY
#include "storage/download_remote_file.hpp"
#include "storage/transfer_board.hpp"
#include "storage/upload_local_file.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string_view>

namespace {

using fl::storage::transfer_board;

std::uint64_t board_done() {
    const auto snapshot = transfer_board().snapshot({});
    return snapshot["active"].empty() ? 0 : snapshot["active"][0]["bytesDone"].get<std::uint64_t>();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: transfer_bench upload|download LOCAL_FILE URL API_KEY\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    fl::storage::AppActivity activity;
    activity.active.push_back({"bench", std::string{mode}, "bench.bin", "bench", 0});
    transfer_board().sync_app(activity);

    const auto started = std::chrono::steady_clock::now();
    std::expected<nlohmann::json, std::string> result;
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
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    if (!result) {
        std::fprintf(stderr, "[transfer_bench] %s\n", result.error().c_str());
        return 1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"seconds\": %.3f, \"peakRssKiB\": %ld, \"boardDone\": %llu}\n", seconds.count(), usage.ru_maxrss,
                static_cast<unsigned long long>(board_done()));
    return 0;
}

#pragma once
// What the transfer command tests share: a private folder, a board of their own, short stall
// limits and the check that the pauses between attempts are the ones the journal saw.
#include "platform/clock.hpp"
#include "service_session.hpp"
#include "storage/transfer_board.hpp"
#include "storage/upload_local_file.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fl::storage {

template <typename T>
std::string error_text(const std::expected<T, std::string>& result) {
    return result ? std::string{} : result.error();
}

class TransferFixture : public ServiceSessionTest {
protected:
    std::string write_file(const std::string& name, std::string_view content) const {
        const auto path = folder / name;
        std::ofstream{path, std::ios::binary}.write(content.data(), static_cast<std::streamsize>(content.size()));
        return path.string();
    }
    static std::string read_file(const std::filesystem::path& path) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (error) return {};
        std::string text(size, '\0');
        std::ifstream{path, std::ios::binary}.read(text.data(), static_cast<std::streamsize>(size));
        return text;
    }
    // Bytes that differ from one offset to the next, so a shifted or cut body shows.
    static std::string pattern(std::size_t size) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFFU);
        return text;
    }
    static AppActivity one_active_row(std::string id, std::string direction, std::uint64_t total) {
        AppActivity activity;
        activity.active.push_back({std::move(id), std::move(direction), "file", "web", total});
        return activity;
    }
    std::uint64_t done_of(const std::string& id) {
        const auto snapshot = board.snapshot({});
        for (const auto& row : snapshot["active"])
            if (row["id"] == id) return row["bytesDone"].get<std::uint64_t>();
        return 0;
    }
    // The journal's arrival times show at least each pause, and not much more.
    static void expect_pauses(const nlohmann::json& entries, const std::vector<std::int64_t>& pauses_ms) {
        for (std::size_t i = 0; i < pauses_ms.size(); ++i) {
            const auto gap = entries[i + 1]["time"].get<std::int64_t>() - entries[i]["time"].get<std::int64_t>();
            EXPECT_GE(gap, pauses_ms[i] - 5) << "pause " << i + 1;
            EXPECT_LT(gap, pauses_ms[i] + 1'500) << "pause " << i + 1;
        }
    }

    const testing::TempFolder scratch{"fl-transfer-"};
    const std::filesystem::path folder = scratch.path();
    const std::string unique = testing::unique_name("t");
    platform::FakeClock clock;
    TransferBoard board{clock};
    const TransferTiming timing{.retry_step = std::chrono::milliseconds{400}, .stall_limit = std::chrono::seconds{2}};
};

}  // namespace fl::storage

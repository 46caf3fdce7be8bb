// The shared checks of the transfer commands, and the upload body's progress and size rule.
#include "platform/clock.hpp"
#include "storage/progress_file_body.hpp"
#include "storage/transfer_checks.hpp"
#include "support/temp_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace fl::storage {
namespace {

using namespace std::chrono_literals;

// Gives an empty string for success, so a check on the text fails cleanly where reading error() of
// a result that holds a value would be undefined behavior.
template <typename T>
std::string error_of(const std::expected<T, std::string>& result) {
    return result ? std::string{} : result.error();
}

// Only a whole path component of two dots counts as a parent step, so /a/..b/c.. is accepted. The
// order of the checks shows in the messages: an empty path is called invalid, not relative, and
// ../a is refused as relative before its parent step is looked at.
TEST(CheckLocalPath, RefusesEmptyRelativeAndParentPaths) {
    struct Case {
        std::string_view path;
        std::string_view error;  // empty: accepted
    };
    const Case cases[] = {
        {"/Users/me/photo.jpg", ""},
        {"/a/..b/c..", ""},
        {"", "Invalid download path"},
        {"photo.jpg", "Download path must be absolute"},
        {"/a/../b", "Invalid download path"},
        {"/a/..", "Invalid download path"},
        {"../a", "Download path must be absolute"},
    };
    for (const auto& c : cases) {
        const auto checked = check_local_path(c.path);
        if (c.error.empty()) {
            // An accepted path comes back unchanged. The fallback turns an unexpected refusal into
            // a plain mismatch.
            EXPECT_EQ(checked.value_or("?"), c.path);
        } else {
            EXPECT_EQ(error_of(checked), c.error) << c.path;
        }
    }
}

// Each refused row carries a flaw that one check must catch, and the expected text tells which
// check spoke. A numeric address is refused with other words than a name outside the allowed
// hosts. Hosts and paths belong to the mode: the object-store host that passes for b2 is refused
// for direct.
TEST(CheckTransferUrl, StopsAtTheFirstFailureWithTheDirectionsWords) {
    struct Case {
        TransferDirection direction;
        std::string_view mode;
        std::string url;
        // When set, the URL must also belong to this server. Without a value that comparison is
        // left out, as in the direct download row that passes.
        std::optional<std::string> server;
        std::string_view error;  // empty: accepted
    };
    const auto up = TransferDirection::Upload;
    const auto down = TransferDirection::Download;
    const std::string storage = "https://storage.ferrylane.localhost";
    // The web row has an address that passes in direct mode, so its refusal comes from the mode
    // alone.
    const Case cases[] = {
        {up, "b2", "https://upload.objects.localhost/b2api/v2/b2_upload_file/bucket", {}, ""},
        {up, "b2", "http://upload.objects.localhost/b2api/v2/b2_upload_file", {}, "Upload URL must use HTTPS"},
        {up, "b2", "https://u:p@upload.objects.localhost/b2api/v2/b2_upload_file", {}, "Invalid upload URL"},
        {up, "b2", "https://127.0.0.1/b2api/v2/b2_upload_file", {}, "Invalid upload URL host"},
        {up, "b2", "https://[::1]/b2api/v2/b2_upload_file", {}, "Invalid upload URL host"},
        {up, "b2", "https://upload.example.com/b2api/v2/b2_upload_file", {}, "Upload URL host is not allowed"},
        {up, "b2", "https://upload.objects.localhost/b2api/v2/b2_upload_part", {}, "Invalid upload URL path"},
        {up, "direct", storage + "/api/v2/user/files/upload?path=%2Fa", storage, ""},
        {up, "direct", storage + "/api/v2/user/dirs", {}, "Invalid upload URL path"},
        {up, "direct", "https://upload.objects.localhost/api/v2/user/files/upload", {}, "Upload URL host is not allowed"},
        {up, "direct", storage + "/api/v2/user/files/upload", "https://other.ferrylane.localhost",
         "Upload URL does not match storage server"},
        {up, "direct", storage + "/api/v2/user/files/upload", "nonsense", "Invalid server URL: "},
        {up, "web", storage + "/api/v2/user/files/upload", {},
         "Files are transferred directly to storage and cannot go through the website."},
        {down, "b2", "https://f000.objects.localhost/file/bucket/a.jpg", {}, ""},
        {down, "b2", "ftp://f000.objects.localhost/file/bucket/a.jpg", {}, "Download URL must use HTTPS"},
        {down, "b2", "https://f000.objects.localhost/b2api/a.jpg", {}, "Invalid download URL path"},
        {down, "direct", storage + "/api/v2/user/files?path=%2Fa", {}, ""},
        {down, "direct", storage + "/api/v2/user/dirs?path=%2F", {}, "Invalid download URL path"},
        {down, "direct", "https://10.0.0.1/api/v2/user/files", {}, "Invalid download URL host"},
        {down, "direct", storage + "/api/v2/user/files", "https://x.ferrylane.localhost",
         "Download URL does not match storage server"},
    };
    for (const auto& c : cases) {
        const auto checked = check_transfer_url(c.direction, {c.url, c.mode, c.server});
        if (c.error.empty()) {
            EXPECT_TRUE(checked) << c.url << ": " << error_of(checked);
        } else {
            ASSERT_FALSE(checked) << c.url;
            // Only the start is compared, because a message such as "Invalid server URL: " goes on
            // with details of the parse failure.
            EXPECT_TRUE(checked.error().starts_with(c.error)) << c.url << ": " << checked.error();
        }
    }
    const auto unparsable = check_transfer_url(down, {"not a url", "b2", std::nullopt});
    EXPECT_TRUE(error_of(unparsable).starts_with("Invalid download URL: ")) << error_of(unparsable);
}

// The detail is the status, its reason phrase and, if there is a body, a dash and the body. An
// unlisted code such as 599 still gets a placeholder phrase. Of the 400 characters here, 300 are
// kept.
TEST(StatusDetail, NamesTheReasonAndCutsTheBodyAt300Characters) {
    EXPECT_EQ(status_detail(503, ""), "503 Service Unavailable");
    EXPECT_EQ(status_detail(599, ""), "599 <unknown status code>");
    EXPECT_EQ(status_detail(403, "no"), "403 Forbidden \u2014 no");
    const std::string long_body(400, 'x');
    EXPECT_EQ(status_detail(500, long_body), "500 Internal Server Error \u2014 " + std::string(300, 'x'));
    // The byte 0xFF cannot occur in valid UTF-8, so it is replaced by U+FFFD and the message stays
    // valid text.
    EXPECT_EQ(status_detail(400, "bad \xFF"), "400 Bad Request \u2014 bad \uFFFD");
}

// The limit is 1,200 s plus one second for each 64 KiB, up to 7,200 s: 64 MiB is 1,024 such units,
// hence 1,200 + 1,024 s. 100 GiB would give far more and is capped, and an unknown size gets the
// cap at once. The second argument is a floor that wins even over the cap, as 9,000 s shows.
TEST(ScaledTotalLimit, GrowsWithTheSizeBetweenTheFloorAndTheCap) {
    EXPECT_EQ(scaled_total_limit(0, 600s), 1200s);
    EXPECT_EQ(scaled_total_limit(std::uint64_t{64} << 20U, 180s), 1200s + 1024s);
    EXPECT_EQ(scaled_total_limit(std::uint64_t{100} << 30U, 600s), 7200s);
    EXPECT_EQ(scaled_total_limit(std::nullopt, 180s), 7200s);
    EXPECT_EQ(scaled_total_limit(1, 9000s), 9000s);
}

// The words are given in lower case and found in text of mixed case. The last text holds neither
// of its two words.
TEST(MentionsAny, MatchesInAnyCase) {
    EXPECT_TRUE(mentions_any("Upload failed (503 Service Unavailable)", {"service unavailable"}));
    EXPECT_TRUE(mentions_any("Network error: error sending request: Connection Reset", {"connection reset"}));
    EXPECT_FALSE(mentions_any("Upload failed (403 Forbidden)", {"503", "timed out"}));
}

// Both cases of hex digits are decoded. A percent sign without two hex digits after it is copied
// as it stands, so a stray one neither fails nor swallows the characters behind it.
TEST(PercentDecode, DecodesOnlyWholeEscapes) {
    EXPECT_EQ(percent_decode("a%2E%2eb%2Fc"), "a..b/c");
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

class ProgressBody : public ::testing::Test {
protected:
    // Progress is read back through this row, so it has to be on the board before a body starts to
    // report. Its total of 0 means that the size is not yet known.
    void SetUp() override {
        board.sync_app({.queued = 0, .queued_files = {}, .queued_bytes = 0, .queued_unknown = 0,
                        .active = {{"row", "upload", "a.bin", "web", 0}}});
    }

    // The temporary stream is closed at the end of its statement, so all bytes are written before
    // the caller opens the path. Writing again truncates the old file, which lets the cases reuse
    // the name.
    std::string write_file(std::size_t size) const {
        const auto path = (folder / "a.bin").string();
        std::ofstream{path, std::ios::binary} << std::string(size, 'a');
        return path;
    }
    static platform::UniqueFd open_file(const std::string& path) {
        return platform::UniqueFd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    }
    // Reads the first active row, which is the only one this fixture puts on the board.
    std::uint64_t done() { return board.snapshot({})["active"][0]["bytesDone"].get<std::uint64_t>(); }

    // The order of these members matters: folder is taken from scratch, and the board is built
    // from the clock.
    const testing::TempFolder scratch{"fl-progress-"};
    const std::filesystem::path folder = scratch.path();
    platform::FakeClock clock;
    TransferBoard board{clock};
};

// The step is 256 KiB or 262,144 bytes and the buffer 64 KiB, so four full reads make one report.
// Reports fall at 262,144 and 524,288; the last 75,712 bytes do not fill a step and are reported
// because the file ends.
TEST_F(ProgressBody, ReportsEvery256KiBAndAtTheEnd) {
    const std::size_t size = 600'000;
    ProgressFileBody body{open_file(write_file(size)), size, 256U << 10U, BoardProgress{board, "row"}};
    std::array<char, 64U << 10U> buffer{};
    std::vector<std::uint64_t> seen;
    for (;;) {
        const auto got = body.read(buffer);
        ASSERT_TRUE(got) << got.error();
        // The loop leaves before looking at the board, so the final 600,000 must already be
        // reported by the last read that returned data.
        if (*got == 0) break;
        // Notes a value only when it changed. The first one is 0, because the first read stays
        // below the reporting step.
        if (seen.empty() || seen.back() != done()) seen.push_back(done());
    }
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 262'144, 524'288, 600'000}));
    EXPECT_EQ(body.sent(), size);
}

// The body is built for 10 bytes and the file is resized before the first read. In both directions
// reading must end in an error and not in the 0 that marks a normal end, or a wrong file would
// pass as complete.
TEST_F(ProgressBody, AFileThatChangesSizeNeverCompletesTheBody) {
    struct Case {
        const char* name;
        long change;  // bytes added (or removed) after the size was checked
        std::string_view error;
    };
    const Case cases[] = {
        {"grew", 1, "File size changed before upload (was 10, now 11)"},
        {"shrank", -4, "File size changed before upload (was 10, now 6)"},
    };
    for (const auto& c : cases) {
        const auto path = write_file(10);
        ProgressFileBody body{open_file(path), 10, 4'096, std::nullopt};
        // This changes the same file that the body holds open, so the open descriptor sees the new
        // size: 11 or 6 bytes.
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(10 + c.change));
        std::array<char, 4'096> buffer{};
        std::uint64_t total = 0;
        std::expected<std::size_t, std::string> got;
        while ((got = body.read(buffer)) && *got > 0) total += *got;
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.error) << c.name;
        // The reason can also be asked for after the failed read, in the same words.
        EXPECT_EQ(body.size_change().value_or(""), c.error) << c.name;
        // Fewer than the 10 declared bytes were handed out, even for the file that grew, so the
        // receiver cannot take the body for a whole one.
        EXPECT_LT(total, 10U) << c.name;
    }
}

}  // namespace
}  // namespace fl::storage

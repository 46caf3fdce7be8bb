/*
 * Checks that an upload body gives exactly the bytes of a file range, followed by their SHA-1 in
 * hex where one is asked for, and that it stops with an error once the file changes size under it.
 * Where a body is read, the test writes a file in a private folder, opens it with an offset, a
 * length and the expected file size, and pulls it through drain until a read gives zero bytes or
 * an error. The last two tests need no file: they check the time limit of a part and which object
 * names are accepted.
 */
#include "storage/multipart_upload.hpp"
#include "storage/storage_upload.hpp"
#include "storage/upload_body.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fl::storage {
namespace {

class UploadBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "fl-body-XXXXXX").string();
        // mkdtemp fills in the X's in place, so folder can only be taken from pattern after this
        // call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Each call replaces the same file.bin. The stream is a temporary, so it is closed and its
    // bytes are written out before the path is returned.
    std::filesystem::path write(const std::string& text) {
        const auto path = folder / "file.bin";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

    // Every byte the body gives, in reads of chunk bytes as the HTTPS client asks for them;
    // the error text when it stops. between runs once after the first read.
    static std::expected<std::string, std::string> drain(net::ProducedBody& body, const std::function<void()>& between = {},
                                                         std::size_t chunk_size = 7000) {
        std::string out;
        std::string chunk(chunk_size, '\0');
        bool first = true;
        for (;;) {
            auto got = body.produce(std::span<char>{chunk.data(), chunk.size()});
            // An error drops the bytes gathered so far: a caller gets either the whole body or the
            // failure text.
            if (!got) return std::unexpected(got.error());
            if (*got == 0) return out;
            out.append(chunk.data(), *got);
            if (first && between) between();
            first = false;
        }
    }

    std::filesystem::path folder;
};

// The high four bits come first: 0xAF gives "af".
std::string fmt_hex(unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    return {kHex[byte >> 4U], kHex[byte & 0x0FU]};
}

std::string sha1_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt_hex(digest[i]);
    return hex;
}

TEST_F(UploadBodyTest, RangeWithTrailingDigestIsTheRangeThenItsSha1) {
    std::string data;
    // The letters repeat every 26 bytes, so a range read from a slightly wrong offset does not
    // match. Offset 1000 is 12 past a multiple of 26 and starts at 'm'.
    for (int i = 0; i < 3'000'000; ++i) data += static_cast<char>('a' + i % 26);
    const auto path = write(data);
    // Reads smaller than a piece go through the body's buffer; reads with room for a whole
    // piece (1 MiB, or the shorter rest) are filled straight from the file.
    for (const std::size_t chunk : {std::size_t{7000}, std::size_t{1U << 20U}, std::size_t{(1U << 20U) + 13}}) {
        // 600,000 bytes fit in one 1 MiB piece; 2,600,000 take two full pieces and a rest of
        // 502,848.
        for (const std::uint64_t length : {600'000U, 2'600'000U}) {
            auto body = UploadFileBody::open(path, {1000, length, data.size(), TrailingDigest::Sha1, {}});
            ASSERT_TRUE(body);
            auto produced = UploadFileBody::produced(*body);
            // A SHA-1 is 20 bytes, so its hex text adds 40 to the length, which is known before
            // the first read.
            EXPECT_EQ(produced.length, length + 40U);
            auto sent = drain(produced, {}, chunk);
            ASSERT_TRUE(sent) << sent.error();
            const std::string range = data.substr(1000, length);
            ASSERT_EQ(sent->size(), range.size() + 40) << chunk << " " << length;
            EXPECT_EQ(sent->substr(0, range.size()), range) << chunk << " " << length;
            EXPECT_EQ(sent->substr(range.size()), sha1_hex(range)) << chunk << " " << length;
            EXPECT_EQ((*body)->digest(), sha1_hex(range));
        }
    }
}

TEST_F(UploadBodyTest, AFileThatChangesSizeStopsTheBody) {
    const std::string data(3U << 20U, 'x');
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
        std::string_view failure;
    };
    const Case cases[] = {
        {"grows", [](const auto& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "more"; }, kFileChangedSize},
        {"shrinks", [](const auto& p) { std::filesystem::resize_file(p, 1U << 20U); }, kUploadEndedEarly},
    };
    for (const auto& c : cases) {
        for (const std::size_t chunk : {std::size_t{7000}, std::size_t{1U << 20U}}) {
            SCOPED_TRACE(std::string{c.name} + " in reads of " + std::to_string(chunk));
            // Writing anew restores the 3 MiB that the round before grew or shrank.
            const auto path = write(data);
            auto body = UploadFileBody::open(path, {0, data.size(), data.size(), TrailingDigest::None, {}});
            ASSERT_TRUE(body);
            auto produced = UploadFileBody::produced(*body);
            // The change lands after the first read, which takes at most 1 MiB, so the body is
            // still under way when the size differs.
            auto sent = drain(produced, [&] { c.change(path); }, chunk);
            ASSERT_FALSE(sent);
            EXPECT_EQ(sent.error(), c.failure);
            EXPECT_EQ((*body)->local_failure(), std::string{c.failure});
            EXPECT_FALSE((*body)->digest());
        }
    }
}

TEST_F(UploadBodyTest, AnEmptyFileGivesAnEmptyBody) {
    const auto path = write("");
    auto body = UploadFileBody::open(path, {0, 0, 0, TrailingDigest::None, {}});
    ASSERT_TRUE(body);
    auto produced = UploadFileBody::produced(*body);
    auto sent = drain(produced);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, "");
}

TEST_F(UploadBodyTest, AMissingFileIsTheSystemsText) {
    auto body = UploadFileBody::open(folder / "missing", {0, 1, 1, TrailingDigest::None, {}});
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().find("No such file"), std::string::npos);
}

TEST(PartTimeLimit, OneSecondPer64KiBOn1200AndAtMost7200) {
    // 8,388,608 bytes are 128 times 64 KiB, so 1,200 + 128 = 1,328 seconds. 1,000,000,000 bytes
    // would come to 16,458 and are held at 7,200.
    const std::pair<std::uint64_t, std::int64_t> cases[] = {
        {0, 1'200}, {8'388'608, 1'328}, {104'857'600, 2'800}, {1'000'000'000, 7'200}};
    for (const auto& [length, seconds] : cases) EXPECT_EQ(part_time_limit(length).count(), seconds) << length;
}

TEST(CheckB2FileName, RefusesDotSegmentsAndNulAllowsEmptySegments) {
    // An encoded segment counts as what it decodes to: %2E%2E is ".." and is refused, while
    // %2E%2Ex is "..x", an ordinary name. The NUL case passes its length of 7, since the text
    // would otherwise end at the NUL.
    const std::pair<std::string, bool> cases[] = {
        {"abc/photos/a.jpg", true},
        {"abc//a.jpg", true},
        {"abc/%2E%2E/a.jpg", false},
        {"abc/../a.jpg", false},
        {"./a.jpg", false},
        {std::string{"abc/a\0b", 7}, false},
        {"   ", false},
        {"", false},
        {"abc/%2E%2Ex/a.jpg", true},
    };
    for (const auto& [name, accepted] : cases) EXPECT_EQ(check_b2_file_name(name), accepted) << name;
}

}  // namespace
}  // namespace fl::storage

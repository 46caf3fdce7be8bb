#include "shell/plugins/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace fl::shell::plugins {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(encode_base64(bytes), text) << bytes;
}

TEST(Base64, EveryLengthAndByteSurvivesARoundTrip) {
    std::mt19937 random(7);
    std::string bytes;
    for (std::size_t length = 1; length < 300; ++length) {
        bytes.push_back(static_cast<char>(random()));
        const auto text = encode_base64(bytes);
        ASSERT_EQ(text.size(), 4 * ((length + 2) / 3));
        auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded) << length;
        ASSERT_EQ(*decoded, bytes) << length;
    }
}

}  // namespace
}  // namespace fl::shell::plugins

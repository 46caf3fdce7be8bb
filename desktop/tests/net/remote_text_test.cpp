#include "net/http_client.hpp"
#include "net/http_request.hpp"

#include <gtest/gtest.h>

namespace fl::net {
namespace {

TEST(RemoteErrorText, KeepsTheFirst300Characters) {
    EXPECT_EQ(remote_error_text(std::string(1000, 'x')), std::string(300, 'x'));
    EXPECT_EQ(remote_error_text("short"), "short");
    EXPECT_EQ(remote_error_text(""), "");
    // "é" is two bytes: 300 characters are 600 bytes, and no character is split.
    std::string accents;
    for (int i = 0; i < 400; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(remote_error_text(accents), accents.substr(0, 600));
    // A stray byte counts as one character.
    EXPECT_EQ(remote_error_text("\xFF" + std::string(400, 'a')).size(), 300U);
}

TEST(HeaderCheck, RefusesLineBreaksNulAndBadNames) {
    struct Case {
        HttpHeader header;
        bool valid;
    };
    const Case cases[] = {
        {{"X-Username", "anna"}, true},
        {{"X-Empty", ""}, true},
        {{"X-Username", "anna\r\nX-Admin: 1"}, false},
        {{"X-Username", "anna\nx"}, false},
        {{"X-Username", std::string{"an\0na", 5}}, false},
        {{"X Username", "anna"}, false},
        {{"X-User:name", "anna"}, false},
        {{"", "anna"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_header(c.header), c.valid) << c.header.name;
}

}  // namespace
}  // namespace fl::net

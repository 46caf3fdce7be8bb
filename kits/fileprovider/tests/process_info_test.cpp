/*
 * Checks how version texts are parsed and which source decides the reported system version: an
 * explicit setting first, then FL_MACOS_VERSION, then the default.
 */
#include "fileprovider/process_info.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fl::fileprovider {
namespace {

TEST(ProcessInfo, ParsesVersionTexts) {
    struct Case {
        const char* text;
        std::optional<OperatingSystemVersion> expected;
    };
    // One to three dot-separated numbers are accepted and missing parts become 0. Trailing dots, a
    // fourth part, signs and letters reject the whole text instead of giving a partial version.
    const Case cases[] = {
        {"13", OperatingSystemVersion{13, 0, 0}},
        {"12.6", OperatingSystemVersion{12, 6, 0}},
        {"14.2.1", OperatingSystemVersion{14, 2, 1}},
        {"", std::nullopt},
        {"13.", std::nullopt},
        {"13.0.0.1", std::nullopt},
        {"-13", std::nullopt},
        {"13a", std::nullopt},
        {"macOS 13", std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(parse_operating_system_version(test.text), test.expected) << test.text;
    }
}

class ConfiguredVersion : public ::testing::Test {
protected:
    // The variable and the setting both outlive a test, so both are reset.
    void TearDown() override {
        ::unsetenv("FL_MACOS_VERSION");
        set_operating_system_version(std::nullopt);
    }
};

TEST_F(ConfiguredVersion, SettingBeatsEnvironmentWhichBeatsDefault) {
    ::unsetenv("FL_MACOS_VERSION");
    EXPECT_EQ(operating_system_version(), default_operating_system_version);

    ::setenv("FL_MACOS_VERSION", "12.7", 1);
    EXPECT_EQ(operating_system_version(), (OperatingSystemVersion{12, 7, 0}));
    EXPECT_FALSE(is_operating_system_at_least({13, 0, 0}));
    // 12.7.0 passes against 12.6.9 because the minor number decides before the patch number is
    // looked at.
    EXPECT_TRUE(is_operating_system_at_least({12, 6, 9}));

    set_operating_system_version(OperatingSystemVersion{15, 1, 0});
    EXPECT_TRUE(is_operating_system_at_least({15, 0, 0}));

    // With the setting gone the variable counts again, and its unreadable text falls through to
    // the default. A version cached from the earlier calls would fail here.
    set_operating_system_version(std::nullopt);
    ::setenv("FL_MACOS_VERSION", "not a version", 1);
    EXPECT_EQ(operating_system_version(), default_operating_system_version);
}

}  // namespace
}  // namespace fl::fileprovider

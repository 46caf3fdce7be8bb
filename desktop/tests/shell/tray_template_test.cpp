/*
 * Puts single RGBA pixels through template_image: the ink's colour always comes out, and the alpha
 * alone tells dark ground from light strokes. Bytes that do not form whole pixels give an empty
 * result.
 */
#include "shell/tray_template.hpp"

#include <gtest/gtest.h>

#include <array>

namespace fl::shell {
namespace {

struct Pixel {
    std::array<std::uint8_t, 4> in;
    std::uint8_t alpha;
    const char* what;
};

TEST(TrayTemplate, DarkGroundKeepsItsAlphaLightStrokesBecomeHolesAllInOneInk) {
    const Pixel cases[] = {
        {{20, 128, 140, 255}, 255, "the icon's teal ground"},
        {{255, 255, 255, 255}, 0, "a white stroke"},
        {{0, 0, 0, 0}, 0, "a transparent corner"},
        {{20, 128, 140, 96}, 96, "a half-covered edge of the ground"},
    };
    const InkColour ink{238, 238, 236};
    for (const auto& c : cases) {
        const auto out = template_image(c.in, ink);
        // Fatal, because the indexing below would run past a shorter result.
        ASSERT_EQ(out.size(), 4U) << c.what;
        EXPECT_EQ(out[0], 238) << c.what;
        EXPECT_EQ(out[1], 238) << c.what;
        EXPECT_EQ(out[2], 236) << c.what;
        EXPECT_EQ(out[3], c.alpha) << c.what;
    }
}

TEST(TrayTemplate, BrokenImageGivesNothing) {
    // Six bytes are one four-byte pixel and half of another.
    const std::array<std::uint8_t, 6> broken{1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(template_image(broken, {}).empty());
}

}  // namespace
}  // namespace fl::shell

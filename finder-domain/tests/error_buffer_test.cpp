/*
 * Stores texts through the internal function and reads them back through the exported one,
 * checking both the cut and the zero fill behind it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ferrylane_finder.h"
#include "finder_error_buffer.hpp"

namespace fl::finder_domain {
namespace {

TEST(ErrorBuffer, KeepsAtMost511BytesAndNeverHalfACharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::string kept;
    };
    const std::string euro = "\u20ac";  // three bytes
    // The euro sign takes 3 bytes: after 510 others it would end at byte 513, so it is dropped
    // whole, while after 508 it ends exactly at 511 and only the e is lost.
    const Case cases[] = {
        {"short", "Finder said no.", "Finder said no."},
        {"exactly 511", std::string(511, 'a'), std::string(511, 'a')},
        {"600 bytes", std::string(600, 'b'), std::string(511, 'b')},
        {"character across the cut", std::string(510, 'c') + euro, std::string(510, 'c')},
        {"character ending at the cut", std::string(508, 'd') + euro + "e", std::string(508, 'd') + euro},
        {"not UTF-8 at all", std::string(600, '\xff'), std::string(511, '\xff')},
    };
    // The order of the cases matters: the 511 b's stored just before the 510 c's would show at
    // index 510 if the buffer were not cleared.
    for (const auto& test : cases) {
        store_finder_error(test.text);
        const char* stored = fl_finder_last_error();
        EXPECT_EQ(std::string(stored), test.kept) << test.name;
        // The whole rest of the buffer is zero, not left over from a longer text before.
        for (std::size_t i = test.kept.size(); i < error_buffer_size; ++i) {
            ASSERT_EQ(stored[i], '\0') << test.name << " at " << i;
        }
    }
}

TEST(ErrorBuffer, IsOneProcessWideBuffer) {
    store_finder_error("first");
    const char* before = fl_finder_last_error();
    store_finder_error("second");
    EXPECT_EQ(fl_finder_last_error(), before);
    EXPECT_STREQ(before, "second");
}

}  // namespace
}  // namespace fl::finder_domain

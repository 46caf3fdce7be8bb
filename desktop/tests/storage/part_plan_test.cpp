/*
 * Tests plan_parts by feeding it file sizes from a table, one parameterised test run per row. A
 * row either expects no plan or gives the number of parts and the lengths of the first and last.
 * The test then walks the plan, adding up lengths, so a gap, an overlap or a shortfall shows as a
 * wrong offset or total.
 */
#include "storage/part_plan.hpp"

#include <gtest/gtest.h>

namespace fl::storage {
namespace {

// When parts is 0 the two lengths are not read, because the test returns early.
struct PlanCase {
    std::uint64_t size;
    std::size_t parts;  // 0: not split
    std::uint64_t part_length;
    std::uint64_t last_length;
};

class PlanParts : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanParts, MatchesTheSizeTable) {
    const auto& c = GetParam();
    const auto plan = plan_parts(c.size);
    if (c.parts == 0) {
        EXPECT_FALSE(plan.has_value());
        return;
    }
    ASSERT_TRUE(plan.has_value());
    // Fatal, so that front() and back() are not called on a plan of the wrong size, such as an
    // empty one.
    ASSERT_EQ(plan->size(), c.parts);
    EXPECT_EQ(plan->front().length, c.part_length);
    EXPECT_EQ(plan->back().length, c.last_length);
    // Contiguous from 0, covering the file exactly, equal parts but the last.
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < plan->size(); ++i) {
        EXPECT_EQ((*plan)[i].offset, offset);
        if (i + 1 < plan->size()) {
            EXPECT_EQ((*plan)[i].length, c.part_length);
        }
        offset += (*plan)[i].length;
    }
    EXPECT_EQ(offset, c.size);
}

// Rows sit at the edges: 8,388,608,001 is 80 full parts plus one byte, hence an 81st part of
// length 1.
INSTANTIATE_TEST_SUITE_P(Sizes, PlanParts,
                         ::testing::Values(PlanCase{16'777'215, 0, 0, 0},
                                           PlanCase{16'777'216, 2, 8'388'608, 8'388'608},
                                           PlanCase{104'857'600, 8, 13'107'200, 13'107'200},
                                           PlanCase{1'073'741'824, 11, 104'857'600, 25'165'824},
                                           PlanCase{2'000'000'000, 20, 104'857'600, 7'705'600},
                                           PlanCase{8'388'608'001, 81, 104'857'600, 1},
                                           PlanCase{1'000'000'000'000, 9'537, 104'857'600, 77'926'400},
                                           PlanCase{10'000'000'000'000, 10'000, 1'000'000'000, 1'000'000'000},
                                           PlanCase{10'000'000'000'001, 0, 0, 0}));

}  // namespace
}  // namespace fl::storage

/*
 * Turns a file size into equal, back-to-back parts. The size alone decides one part length; a loop
 * then steps the offset by it, and the last part takes what remains.
 */
#include "storage/part_plan.hpp"

#include <algorithm>

namespace fl::storage {

namespace {
constexpr std::uint64_t kMinSplitSize = 16'777'216;
constexpr std::uint64_t kMaxSize = 10'000'000'000'000;
constexpr std::uint64_t kMaxParts = 10'000;
constexpr std::uint64_t kMinPart = 5'000'000;
constexpr std::uint64_t kSmallestPreferredPart = 8'388'608;
constexpr std::uint64_t kLargestPreferredPart = 104'857'600;
constexpr std::uint64_t kPreferredPartCount = 8;

// The remainder test rounds up without first adding to value, so a large value cannot wrap.
constexpr std::uint64_t divide_up(std::uint64_t value, std::uint64_t by) { return value / by + (value % by != 0); }
}  // namespace

std::optional<PartPlan> plan_parts(std::uint64_t size) {
    if (size < kMinSplitSize || size > kMaxSize) return std::nullopt;
    const std::uint64_t preferred =
        std::min(std::max(divide_up(size, kPreferredPartCount), kSmallestPreferredPart), kLargestPreferredPart);
    // For 20,000,000 bytes an eighth is 2,500,000, raised to 8,388,608, which gives parts of
    // 8,388,608, 8,388,608 and 3,222,784. The part-count term takes over above 1,048,576,000,000
    // bytes, where 100 MiB parts would number more than 10,000.
    const std::uint64_t part = std::max(divide_up(size, kMaxParts), preferred);

    // The guards below cannot fire for the sizes admitted above; they keep the plan's promises
    // true by construction should the constants ever change.
    PartPlan plan;
    plan.reserve(static_cast<std::size_t>(divide_up(size, part)));
    for (std::uint64_t offset = 0; offset < size;) {
        const std::uint64_t length = std::min(part, size - offset);
        if (length < kMinPart && offset + length < size) return std::nullopt;
        plan.push_back({offset, length});
        if (plan.size() > kMaxParts) return std::nullopt;
        offset += length;
    }
    if (plan.size() < 2) return std::nullopt;
    return plan;
}

}  // namespace fl::storage

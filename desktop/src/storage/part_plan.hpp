#pragma once
// Where a large file is cut into object-store parts (multipart uploads) or ranged pieces
// (streamed downloads).
#include <cstdint>
#include <optional>
#include <vector>

namespace fl::storage {

struct FilePart {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    friend bool operator==(const FilePart&, const FilePart&) = default;
};

// Contiguous parts from offset 0 covering the file exactly; all the same length but the last.
// Part i is object-store part number i + 1.
using PartPlan = std::vector<FilePart>;

// The plan for a file of size bytes, or nothing when it is not to be split: below 16 MiB or
// above 10^13 bytes. Parts aim at an eighth of the file within 8 MiB..100 MiB, never more
// than 10,000 of them, and none but the last below the store's 5,000,000-byte minimum.
std::optional<PartPlan> plan_parts(std::uint64_t size);

}  // namespace fl::storage

#pragma once
// Finds the EXIF Orientation tags of a JPEG by walking its marker segments and the TIFF
// directories of each Exif segment. A pure function over outside bytes: every offset is checked
// against the data, at most 8 directories are read per segment, and a bad segment length ends
// the walk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fl::files {

struct OrientationEntry {
    std::size_t value_offset = 0;  // absolute offset in the JPEG of the tag's value field
    std::uint16_t value = 0;
    bool little_endian = false;  // "II" rather than "MM"
    bool operator==(const OrientationEntry&) const = default;
};

std::vector<OrientationEntry> find_exif_orientations(std::string_view jpeg);

// Sets the first orientation tag found to 1 in its own byte order; false when there is none.
bool mark_upright(std::string& jpeg);

}  // namespace fl::files

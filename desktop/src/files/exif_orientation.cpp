/*
 * Finds where a JPEG keeps its orientation values and can overwrite the first of them in place.
 * find_exif_orientations steps from marker to marker and passes each 0xE1 segment to
 * read_exif_segment, which checks the signature and the TIFF header before walk_directories
 * follows the directory offsets. Offsets inside TiffData count from the TIFF header, while the
 * reported ones count from the start of the JPEG, so mark_upright can patch two bytes directly.
 */
#include "files/exif_orientation.hpp"

namespace fl::files {

namespace {

// Directory offsets may form a loop and no list of visited ones is kept, so this cap is what ends
// such a walk.
constexpr std::size_t kMaxDirectories = 8;

std::uint16_t big16(std::string_view data, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(data[at]) << 8) | static_cast<unsigned char>(data[at + 1]));
}

// The TIFF data of one Exif segment, read in its own byte order; every read is bounds-checked
// by the caller through fits().
class TiffData {
public:
    TiffData(std::string_view data, std::size_t base, bool little) : data_(data), base_(base), little_(little) {}
    // Subtracting from the size, rather than adding offset and length, keeps a huge offset from
    // wrapping round and passing.
    bool fits(std::size_t offset, std::size_t length) const {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    std::uint16_t u16(std::size_t at) const {
        const auto a = static_cast<unsigned char>(data_[at]);
        const auto b = static_cast<unsigned char>(data_[at + 1]);
        return static_cast<std::uint16_t>(little_ ? (b << 8) | a : (a << 8) | b);
    }
    // The first half read is the low one in little-endian data: the bytes 08 00 00 00 give halves
    // 8 and 0, hence 8.
    std::uint32_t u32(std::size_t at) const {
        const std::uint32_t high = u16(at), low = u16(at + 2);
        return little_ ? (low << 16) | high : (high << 16) | low;
    }
    std::size_t absolute(std::size_t offset) const { return base_ + offset; }
    bool little() const { return little_; }

private:
    std::string_view data_;
    std::size_t base_;
    bool little_;
};

void walk_directories(const TiffData& tiff, std::vector<OrientationEntry>& found) {
    if (!tiff.fits(4, 4)) return;
    std::vector<std::uint32_t> stack{tiff.u32(4)};
    for (std::size_t read = 0; !stack.empty() && read < kMaxDirectories; ++read) {
        const std::size_t offset = stack.back();
        stack.pop_back();
        // A directory out of range is skipped, yet still uses up one of the allowed reads.
        if (!tiff.fits(offset, 2)) continue;
        const std::size_t count = tiff.u16(offset);
        std::size_t entry = offset + 2;
        for (std::size_t i = 0; i < count && tiff.fits(entry, 12); ++i, entry += 12) {
            const auto tag = tiff.u16(entry), type = tiff.u16(entry + 2);
            const auto items = tiff.u32(entry + 4);
            // A 16-bit value sits in the first two bytes of the four-byte value field in either
            // byte order, so entry + 8 is right for both.
            if (tag == 0x0112 && type == 3 && items != 0)
                found.push_back({tiff.absolute(entry + 8), tiff.u16(entry + 8), tiff.little()});
            else if (tag == 0x8769 && type == 4 && items != 0)
                stack.push_back(tiff.u32(entry + 8));
        }
        // The link to the next directory follows the last entry, so it is read only when all
        // entries were walked. Pushed last, it is read before any sub-directory.
        if (entry == offset + 2 + 12 * count && tiff.fits(entry, 4)) {
            if (const auto next = tiff.u32(entry); next != 0) stack.push_back(next);
        }
    }
}

void read_exif_segment(std::string_view jpeg, std::size_t data_start, std::size_t length,
                       std::vector<OrientationEntry>& found) {
    const std::string_view segment = jpeg.substr(data_start, length - 2);
    // The 16 bytes are the length field (2), the signature (6) and the TIFF header (8), which
    // keeps the reads below in range.
    if (length < 16 || segment.substr(0, 6) != std::string_view{"Exif\0\0", 6}) return;
    const std::string_view tiff = segment.substr(6);
    const bool little = tiff.starts_with("II");
    if (!little && !tiff.starts_with("MM")) return;
    const TiffData data{tiff, data_start + 6, little};
    if (data.u16(2) != 42) return;
    walk_directories(data, found);
}

}  // namespace

std::vector<OrientationEntry> find_exif_orientations(std::string_view jpeg) {
    std::vector<OrientationEntry> found;
    if (jpeg.size() < 6 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        return found;
    std::size_t at = 2;
    while (at < jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        while (at < jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) ++at;
        if (at >= jpeg.size()) break;
        const auto marker = static_cast<unsigned char>(jpeg[at]);
        // These markers stand alone, with no length field to skip.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
            ++at;
            continue;
        }
        // Compressed image data follows 0xDA, so the segment walk ends there.
        if (marker == 0xDA || jpeg.size() - at < 3) break;
        const std::size_t length = big16(jpeg, at + 1);
        const std::size_t data_start = at + 3;
        if (length < 2 || length - 2 > jpeg.size() - data_start) break;
        if (marker == 0xE1) read_exif_segment(jpeg, data_start, length, found);
        // The length counts its own two bytes: with the marker code at 3 and length 16, data
        // starts at 6 and the next marker at 20.
        at = data_start + length - 2;
        if (jpeg.size() - at < 4) break;
    }
    return found;
}

bool mark_upright(std::string& jpeg) {
    const auto found = find_exif_orientations(jpeg);
    if (found.empty() || found.front().value_offset + 2 > jpeg.size()) return false;
    const auto at = found.front().value_offset;
    jpeg[at] = found.front().little_endian ? '\x01' : '\x00';
    jpeg[at + 1] = found.front().little_endian ? '\x00' : '\x01';
    return true;
}

}  // namespace fl::files

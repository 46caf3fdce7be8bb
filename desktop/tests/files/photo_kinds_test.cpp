// The photo-kind tests by extension and the orientation walk over hand-made JPEG bytes.
#include "files/exif_orientation.hpp"
#include "files/photo_kinds.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace fl::files {
namespace {

// Checks two path predicates by extension, then the search for orientation tags in JPEG bytes
// built in memory, so no picture files or outside tools are needed. Tiff writes directory bytes in
// a chosen byte order, exif() puts the Exif prefix before them, and jpeg() wraps such payloads in
// segments. The tests hand the finished string to find_exif_orientations, and some also to
// mark_upright, which edits the string in place.
TEST(PhotoKinds, ExtensionsDecideRawAndHeif) {
    struct Case {
        const char* path;
        bool raw;
        bool heif;
    };
    // The rows cover mixed case, a name that is nothing but an extension (/p/.nef), a dot in the
    // folder name instead of the file name, and a last extension after an earlier dot (a.b.rw2).
    // Near misses such as .nefx and .heics must match neither predicate.
    for (const auto& c : {Case{"/p/IMG_1.NEF", true, false}, Case{"/p/a.Cr3", true, false}, Case{"/p/x.3FR", true, false},
                          Case{"/p/a.dcr", false, false}, Case{"/p/b.crw", false, false}, Case{"/p/.nef", false, false},
                          Case{"/p/..", false, false}, Case{"/p.nef/photo", false, false}, Case{"/p/a.nefx", false, false},
                          Case{"/p/c.HIF", false, true}, Case{"/p/d.heic", false, true}, Case{"/p/e.heics", false, false},
                          Case{"/p/photo.HEIF", false, true}, Case{"/p/a.b.rw2", true, false}}) {
        EXPECT_EQ(is_raw_photo_path(c.path), c.raw) << c.path;
        EXPECT_EQ(is_heif_path(c.path), c.heif) << c.path;
    }
}

// A JPEG made of segments: SOI, then each (marker, payload) with its length, then EOI.
std::string jpeg(std::initializer_list<std::pair<unsigned char, std::string>> segments) {
    std::string out{"\xFF\xD8", 2};
    for (const auto& [marker, payload] : segments) {
        // The length counts its own two bytes but not the marker: "JFIF" gives 4 + 2 = 6, written
        // high byte first as 00 06. Payloads must stay within 65533 bytes to fit the field.
        const auto length = payload.size() + 2;
        out += '\xFF';
        out += static_cast<char>(marker);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
        out += payload;
    }
    return out + std::string{"\xFF\xD9", 2};
}

// Appends TIFF fields to bytes in the order chosen by little. The "II" or "MM" at the start is set
// by the caller and must agree with little, since nothing here compares them.
struct Tiff {
    bool little;
    std::string bytes;
    void u16(std::uint16_t v) {
        if (little) bytes += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        else bytes += {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    }
    void u32(std::uint32_t v) {
        if (little) {
            u16(static_cast<std::uint16_t>(v & 0xFFFF));
            u16(static_cast<std::uint16_t>(v >> 16));
        } else {
            u16(static_cast<std::uint16_t>(v >> 16));
            u16(static_cast<std::uint16_t>(v & 0xFFFF));
        }
    }
    void entry(std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        // A 16-bit value fills the first two bytes of the four-byte value field in either byte
        // order, so the padding comes after it. Written with u32, a big-endian 6 would land in the
        // last two bytes instead.
        if (type == 3) {
            u16(static_cast<std::uint16_t>(value));
            u16(0);
        } else {
            u32(value);
        }
    }
};

// "Exif\0\0" + TIFF header + IFD0 at 8 with the given entries and next-directory offset.
std::string exif(bool little, std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries,
                 std::uint32_t next = 0) {
    Tiff t{little, little ? "II" : "MM"};
    t.u16(42);
    // Offsets count from the byte-order mark, not from the Exif prefix: 2 + 2 + 4 = 8 is the first
    // byte after this header.
    t.u32(8);
    t.u16(static_cast<std::uint16_t>(entries.size()));
    for (const auto& [tag, type, value] : entries) t.entry(tag, type, value);
    t.u32(next);
    // The explicit length 6 keeps the two zero bytes, which a conversion from a plain C string
    // would drop.
    return std::string{"Exif\0\0", 6} + t.bytes;
}

TEST(ExifOrientation, FindsTagsInEitherByteOrder) {
    // SOI(2) + APP1 marker and length(4) + "Exif\0\0"(6) + header(8) + count(2) + tag,type,count(8).
    const std::size_t value_at = 2 + 4 + 6 + 8 + 2 + 8;
    for (const bool little : {true, false}) {
        auto data = jpeg({{0xE0, "JFIF"}, {0xE1, exif(little, {{0x0112, 3, 6}})}});
        const std::size_t shift = 2 + 4 + 2;  // the APP0 segment before
        const auto found = find_exif_orientations(data);
        ASSERT_EQ(found.size(), 1U);
        // The offset counts from the start of the whole JPEG: value_at is 30 and the APP0 segment
        // adds 8, so the value is expected at byte 38.
        EXPECT_EQ(found[0], (OrientationEntry{value_at + shift, 6, little}));
        ASSERT_TRUE(mark_upright(data));
        // The new value must keep the directory's byte order. The bytes 01 00 mean 1 under II but
        // 256 under MM.
        const std::string upright = little ? std::string{"\x01\x00", 2} : std::string{"\x00\x01", 2};
        EXPECT_EQ(data.substr(value_at + shift, 2), upright);
        EXPECT_EQ(find_exif_orientations(data)[0].value, 1);
    }
}

TEST(ExifOrientation, FollowsExifPointerAndLaterSegments) {
    // IFD0 holds only a pointer to the Exif directory, which starts right after IFD0 (8 + 2 + 12 + 4).
    Tiff t{true, "II"};
    t.u16(42);
    t.u32(8);
    t.u16(1);
    // Type 4 makes entry store the offset as four bytes. One more entry in IFD0 would push the
    // target 12 bytes further, to 38.
    t.entry(0x8769, 4, 26);
    t.u32(0);
    t.u16(1);
    t.entry(0x0112, 3, 8);
    t.u32(0);
    // The second segment uses the other byte order, so the order has to be read afresh for each
    // segment.
    const auto data = jpeg({{0xE1, std::string{"Exif\0\0", 6} + t.bytes}, {0xE1, exif(false, {{0x0112, 3, 3}})}});
    const auto found = find_exif_orientations(data);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].value, 8);
    EXPECT_EQ(found[1].value, 3);
    EXPECT_FALSE(found[1].little_endian);
}

TEST(ExifOrientation, BadInputEndsTheWalkQuietly) {
    const std::string exif6 = exif(true, {{0x0112, 3, 6}});
    // Puts an APP0 header with the claimed length in front of a valid Exif segment; substr(2)
    // drops that segment's own SOI. Finding the tag would mean the walk went on after a bad
    // length. A length of 0 or 1 cannot even cover the length field.
    auto with_length = [&](unsigned length) {
        std::string out{"\xFF\xD8\xFF\xE0", 4};
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
        return out + jpeg({{0xE1, exif6}}).substr(2);
    };
    // A directory that names itself as the next one is read at most 8 times.
    const auto loop = jpeg({{0xE1, exif(true, {{0x0112, 3, 6}}, 8)}});
    struct Case {
        std::string name;
        std::string data;
        std::size_t found;
    };
    // The stand-alone markers 01 and D0 carry no length, so the walk must step over just two bytes
    // for each and still find the tag. For the wrong magic, byte 8 is the low byte of 42 (6 of
    // prefix, 2 of byte order) and becomes 43.
    for (const auto& c : {Case{"too short", std::string{"\xFF\xD8\xFF\xE1", 4}, 0}, Case{"not a JPEG", "PNG...." + exif6, 0},
                          Case{"length 0", with_length(0), 0}, Case{"length 1", with_length(1), 0},
                          Case{"length past the end", with_length(60000), 0},
                          Case{"stand-alone markers", std::string{"\xFF\xD8\xFF\x01\xFF\xD0", 6} + jpeg({{0xE1, exif6}}).substr(2), 1},
                          Case{"scan ends the walk", jpeg({{0xDA, "scan"}, {0xE1, exif6}}), 0},
                          Case{"wrong magic", jpeg({{0xE1, exif6.substr(0, 8) + "\x2B" + exif6.substr(9)}}), 0},
                          Case{"directory past the end", jpeg({{0xE1, exif6.substr(0, 10) + "\xF0\x00" + exif6.substr(12)}}), 0},
                          Case{"looping chain", loop, 8}}) {
        EXPECT_EQ(find_exif_orientations(c.data).size(), c.found) << c.name;
    }
    std::string none = jpeg({{0xE0, "JFIF"}});
    EXPECT_FALSE(mark_upright(none));
}

}  // namespace
}  // namespace fl::files

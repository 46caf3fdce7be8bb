/*
 * Turns the names a camera reports into names that can be created in the destination folder, and
 * decides from name and size whether a card file is already there. A raw name goes through
 * safe_file_name first; unique_name then finds a free one, and already_copied looks for an earlier
 * copy. The numbered names unique_name builds with fitted_name are the base-N pattern
 * already_copied recognises, so the two must change together. Folder asks the disk at each call,
 * while FolderSnapshot keeps one listing.
 */
#include "shot_names.hpp"

#include "platform/utf8.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

namespace fl::camlink {

namespace {

constexpr std::size_t max_name_bytes = 255;
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Byte length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
    // Only the lead byte's high bits are tested, so 0xF5 gives 4 although no valid character
    // starts with it. Callers must still validate the whole sequence.
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// The code point at text[at] of a valid sequence of length bytes.
char32_t code_point(std::string_view text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For D9 A3, 0xD9 & 0x1F is 0x19, and 0x19 << 6 | 0x23 is U+0663.
    char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
    return code;
}

// The zero of every run of ten decimal digits outside ASCII, in code point order.
constexpr std::array<char32_t, 63> digit_zeros{
    0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,  0x0C66,  0x0CE6,
    0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,
    0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,  0xA9F0,
    0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450,
    0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60,
    0x16AC0, 0x16B50, 0x1D7CE, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0};

bool is_digit(char32_t code) {
    if (code >= U'0' && code <= U'9') return true;
    // The mathematical digits run on for five sets of ten.
    if (code >= 0x1D7CE && code <= 0x1D7FF) return true;
    // The entry before the first larger zero is the nearest zero at or below code, which needs the
    // table sorted. U+0663 finds 0x0660, and the difference of 3 makes it a digit.
    const auto after = std::upper_bound(digit_zeros.begin(), digit_zeros.end(), code);
    return after != digit_zeros.begin() && code - *(after - 1) < 10;
}

// text with every byte that starts no valid character replaced by U+FFFD.
std::string repaired_utf8(std::string_view text) {
    if (platform::is_valid_utf8(text)) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[i]));
        if (length > 0 && i + length <= text.size() && platform::is_valid_utf8(text.substr(i, length))) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Stepping one byte gives each broken byte its own mark: E2 82 41 becomes two marks
            // and "A". A mark takes three bytes, so the text can grow.
            out.append(replacement_character);
            ++i;
        }
    }
    return out;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes must match first, because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

std::string item_key(const imagecapture::CameraItem& item) {
    const std::string_view folder = item.parent_folder() ? std::string_view(*item.parent_folder()) : "";
    const std::string_view name = item.name() ? std::string_view(*item.name()) : "";
    std::string key;
    key.reserve(folder.size() + 1 + name.size());
    return key.append(folder).append(1, '/').append(name);
}

NameParts split_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // ".jpg" is all base, and "a." gives base "a" with an empty extension. Both parts are views
    // into name, so its text must outlive them.
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

bool is_video_name(std::string_view name) {
    static constexpr std::array<std::string_view, 6> videos{"mov", "mp4", "m4v", "avi", "mts", "m2ts"};
    const std::string_view extension = split_name(name).extension;
    return std::any_of(videos.begin(), videos.end(),
                       [&](std::string_view video) { return equal_ignoring_case(extension, video); });
}

std::string fitted_name(std::string_view base, std::string_view suffix, std::string_view extension) {
    // The suffix and extension are set aside first, so numbered names stay distinct when the base
    // is cut: "-2" with "jpg" takes 6 bytes and leaves 249.
    const std::size_t tail = suffix.size() + (extension.empty() ? 0 : extension.size() + 1);
    std::string name;
    if (tail + 1 > max_name_bytes) {
        // An absurd extension: keep what fits of the whole name.
        name = std::string(base) + std::string(suffix) + (extension.empty() ? "" : ".") + std::string(extension);
        return std::string(platform::utf8_prefix(name, max_name_bytes));
    }
    name = platform::utf8_prefix(base, max_name_bytes - tail);
    name += suffix;
    if (!extension.empty()) name.append(".").append(extension);
    return name;
}

std::string safe_file_name(std::string_view camera_name) {
    // Repair comes before the length check because it can lengthen the name.
    std::string name = repaired_utf8(camera_name);
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    if (name.empty() || name == "." || name == "..") return "photo.jpg";
    if (name.size() <= max_name_bytes) return name;
    const NameParts parts = split_name(name);
    return fitted_name(parts.base, {}, parts.extension);
}

bool is_all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[i]));
        // Validation must come first, since code_point reads the following bytes unchecked.
        if (length == 0 || i + length > text.size() || !platform::is_valid_utf8(text.substr(i, length))) return false;
        if (!is_digit(code_point(text, i, length))) return false;
        i += length;
    }
    return true;
}

bool Folder::has_entry(const std::string& name) const {
    struct stat info {};
    if (::lstat((path_ / name).c_str(), &info) == 0) return true;
    // Only ENOENT shows that the name is free. Any other failure makes unique_name try the next
    // number.
    return errno != ENOENT;
}

std::optional<std::uint64_t> Folder::entry_size(const std::string& name) const {
    struct stat info {};
    if (::lstat((path_ / name).c_str(), &info) != 0 || info.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::vector<std::string>> Folder::entries() const {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path_.c_str()), ::closedir);
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

std::string unique_name(const Folder& folder, const std::string& name,
                        const std::function<bool(const std::string&)>& taken) {
    // Nothing is created here, so the caller has to reserve the name before asking for another, as
    // Camlink::download does.
    const auto is_free = [&](const std::string& candidate) { return !taken(candidate) && !folder.has_entry(candidate); };
    if (is_free(name)) return name;
    const NameParts parts = split_name(name);
    for (int n = 2; n <= 999; ++n) {
        std::string candidate = fitted_name(parts.base, "-" + std::to_string(n), parts.extension);
        if (is_free(candidate)) return candidate;
    }
    return name;
}

const std::optional<std::vector<std::string>>& FolderSnapshot::entries() {
    if (!read_) {
        entries_ = folder_.entries();
        // Set even when the listing failed, so a folder that cannot be read is not tried again.
        read_ = true;
    }
    return entries_;
}

bool already_copied(const Folder& folder, FolderSnapshot& snapshot, const std::string& name, std::int64_t card_size) {
    if (name.empty() || card_size <= 0) return false;
    const auto size = static_cast<std::uint64_t>(card_size);
    if (folder.entry_size(name) == size) return true;
    const NameParts parts = split_name(name);
    const std::string prefix = std::string(parts.base) + "-";
    const auto& entries = snapshot.entries();
    if (!entries) return false;
    // The prefix test must precede substr, which throws when the entry's base is shorter than the
    // prefix. For IMG_1.JPG, IMG_1-2.jpg of equal size counts, but IMG_1-2-3.JPG leaves "2-3" and
    // does not. The size comes last because it costs a disk lookup.
    return std::any_of(entries->begin(), entries->end(), [&](const std::string& entry) {
        const NameParts entry_parts = split_name(entry);
        return equal_ignoring_case(entry_parts.extension, parts.extension) && entry_parts.base.starts_with(prefix) &&
               is_all_digits(entry_parts.base.substr(prefix.size())) && folder.entry_size(entry) == size;
    });
}

}  // namespace fl::camlink

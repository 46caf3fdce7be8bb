/*
 * Turns one ExifTool JSON object into a LocalPhotoInfo, fills its gaps from a sidecar's record and
 * writes the record out as JSON. Lookups reduce each JSON value to trimmed text through value_text
 * and try their keys in order of preference until one gives something usable. Some fields are also
 * searched by tag name in any group. A missing value is stored as empty text, 0 or false, and
 * fill_gaps_from_sidecar relies on that to tell a gap from a value.
 */
#include "files/exiftool_tags.hpp"

#include "files/text_forms.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace fl::files {

namespace {

// Only ASCII letters are folded; other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// "IPTC:City (1)" names the tag "City".
std::string_view tag_name(std::string_view key) {
    // The suffix goes first, so a colon inside the brackets cannot be taken for the group
    // separator. A key without either part comes back whole.
    key = key.substr(0, key.find(" ("));
    if (const auto colon = key.rfind(':'); colon != std::string_view::npos) key.remove_prefix(colon + 1);
    return key;
}

std::string number_text(const Json& value) {
    // Integers skip the conversion to double, which would lose digits in large ones.
    if (value.is_number_integer()) return value.dump();
    const double number = value.get<double>();
    // A whole number loses its fraction, so 5.0 reads "5" while 2.5 stays "2.5". Below 1e15 the
    // cast to long long is exact.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
        return fmt::format("{}", static_cast<long long>(number));
    return fmt::format("{}", number);
}

// A decimal number truncated towards zero to a 32-bit integer, when it is one and not 0.
std::optional<std::int32_t> nonzero_int(std::string_view text) {
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number: "3 stars" gives none. from_chars also accepts "inf", hence
    // the finite check.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
    const double truncated = std::trunc(number);
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    // Converting a double outside the integer's range is undefined, so it is clamped first: 1e12
    // becomes 2147483647. "3.9" gives 3, and "-0.5" truncates to 0 and so to none.
    const auto value = static_cast<std::int32_t>(std::clamp(truncated, low, high));
    if (value == 0) return std::nullopt;
    return value;
}

// Expects trimmed text from value_text, where a JSON true has become "true" and the number 1 has
// become "1".
bool is_true_text(std::string_view text) {
    std::string lower{text};
    for (auto& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return lower == "true" || lower == "yes" || lower == "1";
}

void fill_blank_text(std::string& field, const std::string& sidecar) {
    // A sidecar text of white space alone does not replace anything, and a usable one is copied
    // untrimmed.
    if (trim_unicode(field).empty() && !trim_unicode(sidecar).empty()) field = sidecar;
}

}  // namespace

// A list yields its first non-empty element, searched recursively. Null and objects give none, but
// a blank string gives an empty text, so callers test for both.
std::optional<std::string> value_text(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number()) return number_text(value);
    if (value.is_string()) return std::string{trim_unicode(value.get_ref<const std::string&>())};
    if (value.is_array()) {
        for (const auto& element : value)
            if (auto text = value_text(element); text && !text->empty()) return text;
    }
    return std::nullopt;
}

// A key that is present but blank does not end the search: with "IPTC:City" blank, the next key is
// tried.
std::string first_tag_text(const Json& object, TagKeys keys) {
    for (const auto key : keys) {
        const auto found = object.find(key);
        if (found == object.end()) continue;
        if (auto text = value_text(*found); text && !text->empty()) return *text;
    }
    return {};
}

// The first key with any text supplies the whole result; lists under different keys are not
// merged. ["a", "", "b"] becomes "a, b".
std::string joined_tag_text(const Json& object, TagKeys keys) {
    for (const auto key : keys) {
        const auto found = object.find(key);
        if (found == object.end()) continue;
        if (!found->is_array()) {
            if (auto text = value_text(*found); text && !text->empty()) return *text;
            continue;
        }
        std::string joined;
        for (const auto& element : *found) {
            auto text = value_text(element);
            if (!text || text->empty()) continue;
            if (!joined.empty()) joined += ", ";
            joined += *text;
        }
        if (!joined.empty()) return joined;
    }
    return {};
}

std::vector<std::string> tag_texts_any_group(const Json& object, std::string_view name) {
    std::vector<std::string> texts;
    auto take = [&](const Json& value) {
        if (auto text = value_text(value); text && !text->empty()) texts.push_back(std::move(*text));
    };
    // The exact key comes first and the others follow in key order, so callers that use only the
    // first text get the same answer each time.
    if (const auto exact = object.find(name); exact != object.end()) take(*exact);
    // nlohmann::json keeps object keys in byte order.
    for (const auto& [key, value] : object.items())
        if (key != name && ascii_iequal(tag_name(key), name)) take(value);
    return texts;
}

// A text that is 0 or not a number is passed over, so a later group can still supply the value.
std::int32_t tag_number_any_group(const Json& object, std::string_view name) {
    for (const auto& text : tag_texts_any_group(object, name))
        if (auto number = nonzero_int(text)) return *number;
    return 0;
}

// Gives none unless the object names its file in a non-empty SourceFile, since a record without a
// path could not be matched to a photo.
std::optional<LocalPhotoInfo> photo_info_from_exiftool(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto source = object.find("SourceFile");
    if (source == object.end() || !source->is_string() || source->get_ref<const std::string&>().empty())
        return std::nullopt;
    LocalPhotoInfo info;
    info.path = source->get<std::string>();
    // A rating of 0 does not end the loop, so a non-zero rating under a later key wins over it.
    for (const auto key : {"XMP-xmp:Rating", "PhotoMechanic:Rating", "EXIF:Rating", "IFD0:Rating", "Rating"}) {
        const auto found = object.find(key);
        if (found == object.end()) continue;
        if (auto text = value_text(*found))
            if (auto number = nonzero_int(*text)) {
                info.rating = *number;
                break;
            }
    }
    info.color_class = tag_number_any_group(object, "ColorClass");
    if (info.color_class == 0) {
        // The index is the ColorLabel number and the element is the color class: label 5 gives 7,
        // label 6 gives 1, and labels 7 to 9 all give 8. Numbers outside 1 to 9 leave the class at
        // 0.
        constexpr std::array<std::int32_t, 10> by_label{0, 2, 3, 4, 5, 7, 1, 8, 8, 8};
        const auto label = tag_number_any_group(object, "ColorLabel");
        if (label >= 1 && label <= 9) info.color_class = by_label[static_cast<std::size_t>(label)];
    }
    // Each key is looked up separately because one call with all three would stop at the first
    // text, and a "false" there would hide a "true" further on.
    for (const auto& text : {first_tag_text(object, {"XMP-photomech:Tagged"}), first_tag_text(object, {"PhotoMechanic:Tagged"}),
                             first_tag_text(object, {"Tagged"})})
        if (is_true_text(text)) info.tagged = true;
    if (!info.tagged) {
        const auto any = tag_texts_any_group(object, "Tagged");
        // Here only the first text counts; a true value in a later group is not considered.
        info.tagged = !any.empty() && is_true_text(any.front());
    }
    info.label = first_tag_text(object, {"XMP-xmp:Label", "Label"});
    if (info.label.empty())
        if (const auto any = tag_texts_any_group(object, "Label"); !any.empty()) info.label = any.front();
    info.caption = first_tag_text(object, {"IPTC:Caption-Abstract", "XMP-dc:Description", "Caption-Abstract", "Description"});
    info.headline = first_tag_text(object, {"IPTC:Headline", "XMP-photoshop:Headline", "Headline"});
    // A photo may list several creators, so they are joined instead of keeping just the first, as
    // is done for keywords.
    info.creator = joined_tag_text(object, {"IPTC:By-line", "XMP-dc:Creator", "By-line", "Creator"});
    info.credit = first_tag_text(object, {"IPTC:Credit", "XMP-photoshop:Credit", "Credit"});
    info.title = first_tag_text(object, {"IPTC:ObjectName", "XMP-dc:Title", "ObjectName", "Title"});
    info.city = first_tag_text(object, {"IPTC:City", "XMP-photoshop:City", "City"});
    info.country = first_tag_text(
        object, {"IPTC:Country-PrimaryLocationName", "XMP-photoshop:Country", "Country-PrimaryLocationName", "Country"});
    info.event = first_tag_text(object, {"IPTC:Event", "XMP-iptc4xmpCore:Event", "XMP-Iptc4xmpCore:Event", "Event"});
    info.keywords = joined_tag_text(object, {"IPTC:Keywords", "XMP-dc:Subject", "Keywords", "Subject"});
    info.copyright = first_tag_text(object, {"IPTC:CopyrightNotice", "XMP-dc:Rights", "CopyrightNotice", "Rights"});
    // The date stays as text in whatever form the chosen tag had, apart from trimming.
    info.captured_at = first_tag_text(object, {"EXIF:DateTimeOriginal", "ExifIFD:DateTimeOriginal", "XMP-photoshop:DateCreated",
                                               "IPTC:DateCreated", "DateTimeOriginal", "CreateDate"});
    return info;
}

// The photo's own values win, and its path is left alone. A rating of 0 counts as a gap, so a
// sidecar's rating replaces it.
void fill_gaps_from_sidecar(LocalPhotoInfo& photo, const LocalPhotoInfo& sidecar) {
    if (photo.color_class == 0) photo.color_class = sidecar.color_class;
    if (photo.label.empty()) photo.label = sidecar.label;
    if (photo.rating == 0) photo.rating = sidecar.rating;
    // False cannot be told from missing, so a sidecar can set the mark but never clear it.
    if (!photo.tagged && sidecar.tagged) photo.tagged = true;
    // A new text field must be added to this list, or the sidecar's value for it is ignored.
    for (auto member : {&LocalPhotoInfo::caption, &LocalPhotoInfo::headline, &LocalPhotoInfo::creator, &LocalPhotoInfo::credit,
                        &LocalPhotoInfo::title, &LocalPhotoInfo::city, &LocalPhotoInfo::country, &LocalPhotoInfo::event,
                        &LocalPhotoInfo::keywords, &LocalPhotoInfo::copyright, &LocalPhotoInfo::captured_at})
        fill_blank_text(photo.*member, sidecar.*member);
}

// The ordered JSON type keeps the keys in the order written here. Every field is written,
// including empty ones, so readers can count on each key being there.
nlohmann::ordered_json to_json(const LocalPhotoInfo& info) {
    return {{"path", info.path},       {"rating", info.rating},     {"colorClass", info.color_class},
            {"tagged", info.tagged},   {"label", info.label},       {"caption", info.caption},
            {"headline", info.headline}, {"creator", info.creator}, {"credit", info.credit},
            {"title", info.title},     {"city", info.city},         {"country", info.country},
            {"event", info.event},     {"keywords", info.keywords}, {"copyright", info.copyright},
            {"capturedAt", info.captured_at}};
}

}  // namespace fl::files

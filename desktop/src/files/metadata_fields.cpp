/*
 * Turns a metadata field key and its text value into ExifTool write arguments, driven by one
 * static table. Lookups scan that table through find_metadata_field, and exiftool_field_args then
 * writes the value once per tag in the form the field's kind calls for. The table is built on
 * first use and never changed, so the pointers and spans handed out stay valid while the program
 * runs. A key outside the table is no error: it yields a null pointer, false or an empty argument
 * list.
 */
#include "files/metadata_fields.hpp"

#include "files/text_forms.hpp"

#include <algorithm>
#include <array>

namespace fl::files {

namespace {

using enum FieldKind;

// The array size is part of the type: a 26th row would not compile, but a missing row would leave
// an entry with an empty key and no tags. Change the number together with the rows.
const std::array<MetadataField, 25>& table() {
    static const std::array<MetadataField, 25> fields{{
        {"caption", {"IPTC:Caption-Abstract", "XMP-dc:Description"}, Text, true},
        {"description", {"IPTC:Caption-Abstract", "XMP-dc:Description"}, Text, true},
        {"headline", {"IPTC:Headline", "XMP-photoshop:Headline"}, Text, true},
        {"title", {"IPTC:ObjectName", "XMP-dc:Title"}, Text, true},
        {"keywords", {"IPTC:Keywords", "XMP-dc:Subject"}, List, true},
        {"personInImage", {"XMP-iptcExt:PersonInImage"}, List, true},
        {"personality", {"XMP-iptcExt:PersonInImage"}, List, true},
        {"creator", {"IPTC:By-line", "XMP-dc:Creator"}, Text, true},
        {"credit", {"IPTC:Credit", "XMP-photoshop:Credit"}, Text, true},
        {"photographer", {"IPTC:Credit", "XMP-photoshop:Credit"}, Text, true},
        {"copyright", {"IPTC:CopyrightNotice", "XMP-dc:Rights"}, Text, true},
        {"city", {"IPTC:City", "XMP-photoshop:City"}, Text, true},
        {"state", {"IPTC:Province-State", "XMP-photoshop:State"}, Text, true},
        {"country", {"IPTC:Country-PrimaryLocationName", "XMP-photoshop:Country"}, Text, true},
        {"location", {"IPTC:Sub-location", "XMP-Iptc4xmpCore:Location"}, Text, true},
        {"event", {"IPTC:Event", "XMP-Iptc4xmpCore:Event"}, Text, true},
        {"instructions", {"IPTC:SpecialInstructions", "XMP-photoshop:Instructions"}, Text, true},
        {"transref", {"IPTC:OriginalTransmissionReference", "XMP-photoshop:TransmissionReference"}, Text, true},
        {"category", {"IPTC:Category", "XMP-photoshop:Category"}, Text, true},
        {"source", {"IPTC:Source", "XMP-photoshop:Source"}, Text, true},
        {"captionWriter", {"IPTC:Writer-Editor", "XMP-photoshop:CaptionWriter"}, Text, true},
        {"rating", {"XMP-xmp:Rating", "EXIF:Rating", "PhotoMechanic:Rating"}, Text, false},
        {"label", {"XMP-xmp:Label"}, Text, false},
        {"colorClass", {"XMP-photomech:ColorClass", "PhotoMechanic:ColorClass"}, Text, false},
        {"tagged", {"XMP-photomech:Tagged", "PhotoMechanic:Tagged"}, Flag, false},
    }};
    return fields;
}

std::string arg(std::string_view tag, std::string_view value) {
    std::string text = "-";
    text += tag;
    text += '=';
    text += value;
    return text;
}

}  // namespace

std::span<const MetadataField> metadata_fields() { return table(); }

const MetadataField* find_metadata_field(std::string_view key) {
    for (const auto& field : table())
        if (field.key == key) return &field;
    return nullptr;
}

bool is_sidecar_field(std::string_view key) {
    const auto* field = find_metadata_field(key);
    return field && field->in_sidecar;
}

// The match is exact, so "TRUE" or " yes" counts as not set and exiftool_field_args writes "No"
// for it.
bool is_flag_set(std::string_view value) {
    return value == "1" || value == "yes" || value == "Yes" || value == "true" || value == "True";
}

std::vector<std::string> list_items(std::string_view value) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // The "<=" allows one last pass with an empty piece, which is dropped. For "a, ,b" the pieces
    // are "a", " " and "b", and the result is a and b.
    while (start <= value.size()) {
        const auto end = std::min(value.find(',', start), value.size());
        const auto item = trim_unicode(value.substr(start, end - start));
        if (!item.empty()) items.emplace_back(item);
        start = end + 1;
    }
    return items;
}

std::vector<std::string> exiftool_field_args(std::string_view key, std::string_view value) {
    const auto* field = find_metadata_field(key);
    if (!field) return {};
    std::vector<std::string> args;
    for (const auto tag : field->tags) {
        if (field->kind == Flag) {
            args.push_back(arg(tag, is_flag_set(value) ? "Yes" : "No"));
        } else if (field->kind == List) {
            const auto items = list_items(value);
            // With no items left, a bare "-tag=" is still needed, because that is how ExifTool
            // deletes a tag; without it the old items would stay in the photo.
            if (items.empty()) args.push_back(arg(tag, ""));
            // For keywords "a,b" this gives -IPTC:Keywords=a and -IPTC:Keywords=b, then the same
            // pair for XMP-dc:Subject.
            for (const auto& item : items) args.push_back(arg(tag, item));
        } else {
            args.push_back(arg(tag, value));
        }
    }
    return args;
}

bool writes_iptc(std::span<const std::string> args) {
    return std::ranges::any_of(args, [](const std::string& a) { return a.starts_with("-IPTC:"); });
}

}  // namespace fl::files

#pragma once
// Reading tags out of one JSON object of ExifTool output, and the viewer's record of a photo.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fl::files {

using Json = nlohmann::json;
using TagKeys = std::span<const std::string_view>;

// A value as text: booleans "true"/"false", numbers in decimal, texts trimmed, an array its
// first element with a non-empty text; none for null and objects.
std::optional<std::string> value_text(const Json& value);
std::string first_tag_text(const Json& object, TagKeys keys);
inline std::string first_tag_text(const Json& object, std::initializer_list<std::string_view> keys) {
    return first_tag_text(object, TagKeys{keys.begin(), keys.size()});
}
// Like first_tag_text, but an array gives all its non-empty texts joined with ", ".
std::string joined_tag_text(const Json& object, TagKeys keys);
inline std::string joined_tag_text(const Json& object, std::initializer_list<std::string_view> keys) {
    return joined_tag_text(object, TagKeys{keys.begin(), keys.size()});
}
// Every non-empty text of the tag in any group: the exact key first, then keys whose tag name
// (before " (", after the last ":") equals the name ignoring ASCII case, in key order.
std::vector<std::string> tag_texts_any_group(const Json& object, std::string_view name);
// The first of those texts that is a number truncating to a non-zero 32-bit integer, else 0.
std::int32_t tag_number_any_group(const Json& object, std::string_view name);

struct LocalPhotoInfo {
    std::string path;
    std::int32_t rating = 0;
    std::int32_t color_class = 0;
    bool tagged = false;
    std::string label, caption, headline, creator, credit, title, city, country, event, keywords, copyright, captured_at;
};

// The record of one object of a "-json -n -a -G1" read, or none without a SourceFile text.
std::optional<LocalPhotoInfo> photo_info_from_exiftool(const Json& object);

// Fills the record's empty fields from a sidecar's record; the photo's own values win.
void fill_gaps_from_sidecar(LocalPhotoInfo& photo, const LocalPhotoInfo& sidecar);

nlohmann::ordered_json to_json(const LocalPhotoInfo& info);

}  // namespace fl::files

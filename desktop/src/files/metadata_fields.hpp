#pragma once
// The metadata field keys of the web interface and the ExifTool tags behind each, and the
// arguments that write one field.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fl::files {

enum class FieldKind { Text, List, Flag };

struct MetadataField {
    std::string_view key;
    std::vector<std::string_view> tags;  // write tags, in argument order
    FieldKind kind;
    bool in_sidecar;  // the XMP sidecar writer knows it
};

// The 25 keys (aliases included), in table order.
std::span<const MetadataField> metadata_fields();
const MetadataField* find_metadata_field(std::string_view key);

// True for the 21 keys the sidecar writer knows.
bool is_sidecar_field(std::string_view key);

// True for the texts that set a flag: "1", "yes", "Yes", "true", "True".
bool is_flag_set(std::string_view value);

// Comma-separated items, each trimmed, empty ones dropped.
std::vector<std::string> list_items(std::string_view value);

// The ExifTool arguments that write one field; none for a key that is not a field key. A list
// writes "{tag}={item}" for each item, which replaces the photo's items with exactly these.
std::vector<std::string> exiftool_field_args(std::string_view key, std::string_view value);

// True when the arguments write an IPTC tag.
bool writes_iptc(std::span<const std::string> args);

}  // namespace fl::files

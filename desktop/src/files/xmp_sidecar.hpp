#pragma once
// XMP sidecar files beside photos: new ones written from a fixed packet without ExifTool,
// existing ones changed through ExifTool so that whatever else they hold survives.
#include "files/exiftool.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace fl::files {

using FieldMap = std::map<std::string, std::string>;

// "&", "<", ">" and the double quote as entities; characters XML 1.0 does not allow (controls
// other than tab, line feed and carriage return) are dropped.
std::string xml_escape(std::string_view text);

// The sidecar's text for a field map whose keys are all sidecar keys.
std::string xmp_sidecar_text(const FieldMap& fields);

// Creates a new sidecar; refuses keys the sidecar cannot hold. EEXIST when a file appeared at
// the path meanwhile (the caller then updates it instead).
enum class SidecarWrite { Written, AlreadyThere };
std::expected<SidecarWrite, std::string> write_xmp_sidecar(const std::filesystem::path& path, const FieldMap& fields);

// Changes an existing XMP file through ExifTool.
std::expected<void, std::string> update_xmp_with_exiftool(ExifTool& tool, const std::filesystem::path& path,
                                                          const FieldMap& fields);

// Writes a new sidecar, or updates the file that is there (also one created meanwhile).
std::expected<void, std::string> write_or_update_sidecar(ExifTool& tool, const std::filesystem::path& path,
                                                         const FieldMap& fields);

}  // namespace fl::files

#pragma once
// The metadata commands of the web interface: write fields into a photo (or its sidecar),
// write an XMP file, read the values rename patterns use, and read the viewer's metadata of
// many photos at once.
#include "files/exiftool.hpp"
#include "files/exiftool_tags.hpp"
#include "files/file_commands.hpp"
#include "files/xmp_sidecar.hpp"

#include <map>
#include <string>
#include <vector>

namespace fl::files {

// "exiftool" or "sidecar".
Answer<std::string> apply_local_image_metadata(ExifTool& tool, std::string_view path, const FieldMap& fields);
Answer<std::string> write_xmp_file(ExifTool& tool, std::string_view path, const FieldMap& fields);
Answer<std::map<std::string, std::string>> read_local_rename_metadata(ExifTool& tool, std::string_view path);
Answer<std::vector<LocalPhotoInfo>> read_local_photo_info(ExifTool& tool, const std::vector<std::string>& paths);

// The sidecar of a photo for writing: the extension replaced by "xmp".
std::filesystem::path sidecar_path(const std::filesystem::path& photo);
// The sidecars read for a photo, in order: the extension replaced, then the name plus ".xmp".
std::vector<std::filesystem::path> sidecar_candidates(const std::filesystem::path& photo);

}  // namespace fl::files

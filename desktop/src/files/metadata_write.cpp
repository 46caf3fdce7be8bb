// Writing metadata: into the photo through ExifTool, else into its XMP sidecar; and the
// user's own XMP files.
#include "files/file_basics.hpp"
#include "files/file_names.hpp"
#include "files/iptc_charset.hpp"
#include "files/metadata_commands.hpp"
#include "files/metadata_fields.hpp"
#include "files/text_forms.hpp"
#include "storage/transfer_checks.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

namespace fl::files {

namespace {

using std::filesystem::path;

// Unmarked IPTC in an old 8-bit set would turn to mojibake under the UTF-8 mark, so it is
// first rewritten as UTF-8 in a run of its own (in the same run as the new values, list
// items would pile up).
void convert_legacy_iptc(ExifTool& tool, const path& photo) {
    auto block = tool.run({"-b", "-IPTC", photo.native()});
    if (!block || block->output.empty()) return;
    if (judge_iptc_charset(block->output) != IptcCharset::Legacy) return;
    auto converted = tool.run({"-overwrite_original", "-P", "-charset", "iptc=Latin", "-tagsFromFile", "@", "-IPTC:all",
                               "-IPTC:CodedCharacterSet=UTF8", photo.native()});
    if (converted && converted->status != 0)
        fmt::print(stderr, "[metadata] could not convert old IPTC text: {}\n", error_details(converted->errors, 240));
}

}  // namespace

path sidecar_path(const path& photo) {
    path sidecar = photo;
    sidecar.replace_extension("xmp");
    return sidecar;
}

std::vector<path> sidecar_candidates(const path& photo) {
    std::vector<path> candidates;
    if (auto replaced = sidecar_path(photo); replaced != photo) candidates.push_back(std::move(replaced));
    auto appended = photo.parent_path() / (photo.filename().native() + ".xmp");
    if (std::ranges::find(candidates, appended) == candidates.end()) candidates.push_back(std::move(appended));
    return candidates;
}

Answer<std::string> apply_local_image_metadata(ExifTool& tool, std::string_view text, const FieldMap& fields) {
    auto checked = storage::check_local_path(text);
    if (!checked) return failure(checked.error());
    const path photo{*checked};
    // Only a regular file: ExifTool given a folder rewrites every photo in it.
    if (!is_file(photo)) return failure("Local image was not found");
    std::vector<std::string> field_args;
    for (const auto& [key, value] : fields)
        for (auto& arg : exiftool_field_args(key, value)) field_args.push_back(std::move(arg));
    if (!field_args.empty()) {
        // An XMP file holds no IPTC block to mark.
        const bool iptc = writes_iptc(field_args) && lower_ascii(photo.extension().string()) != ".xmp";
        if (iptc) convert_legacy_iptc(tool, photo);
        std::vector<std::string> args{"-overwrite_original", "-P", "-charset", "iptc=UTF8"};
        args.insert(args.end(), field_args.begin(), field_args.end());
        if (iptc) args.emplace_back("-IPTC:CodedCharacterSet=UTF8");
        args.push_back(photo.native());
        auto run = tool.run(args);
        if (run && run->status == 0) return std::string{"exiftool"};
        if (run) {
            const auto errors = lossy_utf8(run->errors);
            if (lower_ascii(errors).find("not found") == std::string::npos)
                fmt::print(stderr, "exiftool failed: {}\n", errors);
        }
    }
    if (auto written = write_or_update_sidecar(tool, sidecar_path(photo), fields); !written)
        return failure(written.error());
    return std::string{"sidecar"};
}

Answer<std::string> write_xmp_file(ExifTool& tool, std::string_view text, const FieldMap& fields) {
    auto checked = storage::check_local_path(text);
    if (!checked) return failure(checked.error());
    const path file{*checked};
    if (!file.has_filename() || !lower_ascii(file.filename().string()).ends_with(".xmp"))
        return failure("Choose a file that ends in .xmp.");
    if (!is_folder(file.parent_path())) return failure("That folder was not found.");
    const bool exists = taken_following_links(file);
    FieldMap used;
    for (const auto& [key, value] : fields)
        if (exists || !trim_unicode(value).empty()) used.emplace(key, value);
    if (used.empty()) return failure("Add some metadata before saving an XMP file.");
    std::vector<std::string> refused;
    for (const auto& [key, value] : used)
        if (!is_sidecar_field(key)) refused.push_back(key);
    if (!refused.empty()) {
        std::string keys;
        for (const auto& key : refused) keys += (keys.empty() ? "" : ", ") + key;
        return failure("Could not save " + keys + " in an XMP file.");
    }
    if (auto written = write_or_update_sidecar(tool, file, used); !written) return failure(written.error());
    return std::string{text};
}

}  // namespace fl::files

/*
 * Renders a HEIF photo as a base64 JPEG and writes XMP packets into HEIF files. Both commands pass
 * the same path check first. Rendering is a chain: the in-process converter, then two external
 * programs, then the previews embedded in the file, and the first bytes that start like a JPEG end
 * it. One Attempts value travels through the converter steps and decides which failure text the
 * user sees once nothing has worked.
 */
#include "files/heif_commands.hpp"

#include "files/file_basics.hpp"
#include "files/photo_kinds.hpp"
#include "files/photo_temp.hpp"
#include "platform/errors.hpp"
#include "shell/plugins/base64.hpp"
#include "storage/transfer_checks.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <optional>

namespace fl::files {

namespace {

constexpr std::string_view kNoConverterText =
    "Could not decode this HEIF file. macOS uses the built-in converter. On Windows or Linux, install ImageMagick or "
    "heif-convert.";

// Looks only at the three-byte start marker, so a JPEG cut short after it still passes.
bool is_jpeg(std::string_view bytes) { return bytes.size() > 3 && bytes.starts_with("\xFF\xD8\xFF"); }

// The order picks the message: a missing file is reported as not found even when its name is not a
// HEIF one either.
Answer<void> check_heif_photo(std::string_view path) {
    if (auto checked = storage::check_local_path(path); !checked) return failure(checked.error());
    if (!is_file(std::filesystem::path{path})) return failure("Local image was not found");
    if (!is_heif_path(path)) return failure("Not a HEIF file");
    return {};
}

std::string conversion_error(std::string_view program, std::string_view errors) {
    const auto details = short_error_text(errors);
    if (details.empty()) return fmt::format("{} could not convert this HEIF file", program);
    return fmt::format("{} could not convert this HEIF file: {}", program, details);
}

// What the converters said so far: whether any was installed, and the last failure.
struct Attempts {
    // Separates "nothing installed" from "installed but failed"; a not_found answer leaves it
    // false.
    bool converter_found = false;
    // A later failure overwrites an earlier one, so the user reads about the last tool that got as
    // far as failing.
    std::optional<std::string> remembered;
    void fail(std::string text) {
        converter_found = true;
        remembered = std::move(text);
    }
};

// Runs one converter program in a folder of its own: heif-convert writes out-1.jpg, out-2.jpg
// for a file of several pictures and still ends with success, and those must not stay behind.
std::optional<std::string> try_program(PhotoPrograms& programs, std::string_view program,
                                       const std::vector<std::string>& middle, const std::string& source,
                                       Attempts& attempts) {
    auto work = PrivateWorkFolder::create();
    if (!work) {
        attempts.fail(fmt::format("{} could not start: {}", program, work.error()));
        return std::nullopt;
    }
    // The output is named last in argv, after the source and any options; heif-convert gets just
    // the source and this path.
    const auto output = (work->path() / "rendering.jpg").string();
    std::vector<std::string> argv{std::string{program}, source};
    argv.insert(argv.end(), middle.begin(), middle.end());
    argv.push_back(output);
    auto run = programs.run(argv);
    if (!run) {
        // A program that is not installed is passed over silently, so it neither hides an earlier
        // failure nor counts as a converter found.
        if (!run.error().not_found) attempts.fail(fmt::format("{} could not start: {}", program, run.error().error));
        return std::nullopt;
    }
    if (run->succeeded()) {
        // A success status is not enough: the output must also be readable and start like a JPEG,
        // or the run is recorded as a failure below.
        if (auto bytes = read_whole_file(output); bytes && is_jpeg(*bytes)) return std::move(*bytes);
    }
    attempts.fail(conversion_error(program, run->errors));
    return std::nullopt;
}

std::optional<std::string> try_converter(ImageConverter& converter, const std::string& source, Attempts& attempts) {
    auto made = converter.jpeg_preview(source, 2048, 88);
    if (made && is_jpeg(*made)) return std::move(*made);
    // Not installed leaves attempts untouched, as in try_program.
    if (!made && made.error().not_found) return std::nullopt;
    // Reached with a value only when the converter answered something other than a JPEG; there are
    // no details then, and the text names just the converter.
    attempts.fail(conversion_error(converter.name(), made ? std::string{} : made.error().details));
    return std::nullopt;
}

}  // namespace

std::string short_error_text(std::string_view text) { return error_details(text, 240); }

Answer<std::string> render_heif_jpeg(HeifTools tools, std::string_view path) {
    if (auto checked = check_heif_photo(path); !checked) return failure(checked.error());
    const std::string source{path};
    Attempts attempts;
    if (auto bytes = try_converter(tools.converter, source, attempts)) return shell::plugins::encode_base64(*bytes);
    // ImageMagick picks its decoder by content; the prefix holds it to the HEIF one.
    if (auto bytes = try_program(tools.programs, "magick", {"-auto-orient", "-resize", "2048x2048>", "-quality", "88"},
                                 "heic:" + source, attempts))
        return shell::plugins::encode_base64(*bytes);
    if (auto bytes = try_program(tools.programs, "heif-convert", {}, source, attempts))
        return shell::plugins::encode_base64(*bytes);

    bool exiftool_missing = false;
    // The two tags are asked for one at a time, and the second only when the first gave no JPEG.
    for (const std::string_view tag : {"-PreviewImage", "-JpgFromRaw"}) {
        auto run = tools.exiftool.run({"-b", std::string{tag}, source});
        if (!run) {
            if (run.error().error == ENOENT) exiftool_missing = true;
            else attempts.remembered = fmt::format("exiftool could not start: {}", platform::errno_text(run.error().error));
            // Failing to start does not depend on the tag, so the second one is not tried.
            break;
        }
        // A run without a JPEG records nothing, so a converter's earlier failure text survives it.
        if (run->status == 0 && is_jpeg(run->output)) return shell::plugins::encode_base64(run->output);
    }
    // The install advice appears only when exiftool is absent too and no converter left a failure.
    if (exiftool_missing && !attempts.converter_found) return failure(std::string{kNoConverterText});
    if (!attempts.remembered) attempts.remembered = "No JPEG preview was embedded in this HEIF file";
    return failure(fmt::format("Could not decode this HEIF file. {}", *attempts.remembered));
}

Answer<std::string> embed_heif_xmp(ExifTool& exiftool, std::string_view path, std::string_view xmp) {
    if (auto checked = check_heif_photo(path); !checked) return failure(checked.error());
    // Size and the opening tag are all that is checked here; the packet is not parsed as XML.
    if (xmp.size() > kMaxCaptionXmpBytes || xmp.find("<x:xmpmeta") == std::string_view::npos)
        return failure("Caption XMP is empty or too large");
    auto packet = unique_temp_path("xmp");
    if (!packet) return failure(fmt::format("Could not write caption XMP: {}", packet.error()));
    // Set up before the write, so a failed write also returns through the guard.
    const TempFileGuard guard{*packet};
    if (auto written = write_new_file(*packet, xmp); !written)
        return failure(fmt::format("Could not write caption XMP: {}", written.error()));
    // "-XMP<=file" makes ExifTool read the whole packet from that file, "-P" keeps the photo's
    // modification time, and "-overwrite_original" leaves no backup copy beside it.
    auto run = exiftool.run({"-overwrite_original", "-P", "-charset", "utf8", "-XMP<=" + packet->string(), std::string{path}});
    if (!run) {
        if (run.error().error == ENOENT) return failure("exiftool is not installed, so this HEIF layout could not be captioned");
        return failure(fmt::format("exiftool could not start: {}", platform::errno_text(run.error().error)));
    }
    if (run->status != 0) {
        const auto details = short_error_text(run->errors);
        if (details.empty()) return failure("exiftool could not write the caption into this HEIF file");
        return failure(fmt::format("exiftool could not write the caption into this HEIF file: {}", details));
    }
    return std::string{"exiftool"};
}

}  // namespace fl::files

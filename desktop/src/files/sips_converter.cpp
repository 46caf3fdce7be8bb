/*
 * Makes a JPEG by running sips into a temporary file and reading that file back into memory. The
 * orientation found in those bytes decides whether sips runs again on the same file. Failures up
 * to the first read are reported to the caller, while later ones fall back to the bytes already
 * held.
 */
#include "files/sips_converter.hpp"

#include "files/exif_orientation.hpp"
#include "files/photo_temp.hpp"

#include <fmt/format.h>

#include <array>

namespace fl::files {

namespace {

// The false flag says the tool itself was found; the missing-tool case below builds its own
// failure with true.
std::unexpected<ConvertFailure> failed(std::string text, std::string details = {}) {
    return std::unexpected(ConvertFailure{std::move(text), std::move(details), false});
}

// The arguments that turn a picture stored with the orientation value upright, or none.
std::vector<std::string> upright_arguments(std::uint16_t orientation) {
    // Value 6, for example, needs a quarter turn and gives "-r 90". Value 1 and anything outside 2
    // to 8 give an empty list, which jpeg_preview takes as no second run.
    switch (orientation) {
        case 2: return {"-f", "horizontal"};
        case 3: return {"-r", "180"};
        case 4: return {"-f", "vertical"};
        case 5: return {"-r", "270", "-f", "horizontal"};
        case 6: return {"-r", "90"};
        case 7: return {"-r", "90", "-f", "horizontal"};
        case 8: return {"-r", "270"};
        default: return {};
    }
}

class SipsConverter final : public ImageConverter {
public:
    explicit SipsConverter(PhotoPrograms& programs) : programs_(programs) {}
    std::string_view name() const override { return "sips"; }
    // ImageIO's quick thumbnail is not part of this converter; callers go on to the preview.
    std::optional<std::string> thumbnail(const std::filesystem::path&, unsigned) override { return std::nullopt; }

    std::expected<std::string, ConvertFailure> jpeg_preview(const std::filesystem::path& source, unsigned edge,
                                                            int quality) override {
        auto output = unique_temp_path("jpg");
        if (!output) return failed(fmt::format("Could not preview that photo: {}", output.error()));
        // Declared before sips starts, so every return below removes the output, even a partial
        // one.
        const TempFileGuard guard{*output};
        // Each argument is its own element, so a path with spaces needs no quoting. The edge after
        // -Z bounds the longer side.
        auto run = programs_.run({"sips", "-s", "format", "jpeg", "-s", "formatOptions", std::to_string(quality), "-Z",
                                  std::to_string(edge), source.string(), "--out", output->string()});
        if (!run) {
            if (run.error().not_found) return std::unexpected(ConvertFailure{std::string{kPreviewToolMissingText}, {}, true});
            return failed(fmt::format("Could not preview that photo: {}", run.error().error));
        }
        if (!run->succeeded()) return failed(std::string{kNotPreviewableText}, run->errors);
        auto bytes = read_whole_file(*output);
        if (!bytes) return failed(fmt::format("Could not read the preview: {}", bytes.error()));
        const auto found = find_exif_orientations(*bytes);
        // Only the first orientation found decides the turn; a JPEG without one counts as 1.
        const auto turn = upright_arguments(found.empty() ? 1 : found.front().value);
        if (turn.empty()) return std::move(*bytes);
        auto argv = std::vector<std::string>{"sips"};
        argv.insert(argv.end(), turn.begin(), turn.end());
        // Without --out, sips overwrites the file it reads. The first result survives in bytes.
        argv.push_back(output->string());
        // The orientation pass never turns a success into a failure.
        auto second = programs_.run(argv);
        if (!second || !second->succeeded()) return std::move(*bytes);
        auto turned = read_whole_file(*output);
        if (!turned) return std::move(*bytes);
        // The pixels are upright now, so a tag still saying 6 would make a viewer turn the picture
        // a second time.
        mark_upright(*turned);
        return std::move(*turned);
    }

private:
    // Held by reference, so the programs object must outlive the converter.
    PhotoPrograms& programs_;
};

}  // namespace

std::unique_ptr<ImageConverter> make_sips_converter(PhotoPrograms& programs) {
    return std::make_unique<SipsConverter>(programs);
}

}  // namespace fl::files

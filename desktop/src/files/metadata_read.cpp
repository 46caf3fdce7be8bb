// Reading metadata: the rename values of one photo, and the viewer's records of many photos
// completed from their sidecars.
#include "files/file_basics.hpp"
#include "files/file_names.hpp"
#include "files/metadata_commands.hpp"
#include "files/text_forms.hpp"
#include "storage/transfer_checks.hpp"

#include <atomic>
#include <thread>
#include <unordered_map>

namespace fl::files {

namespace {

using std::filesystem::path;

// The most paths one ExifTool run is given: 130 photos make runs of 60, 60 and 10.
constexpr std::size_t kBatchSize = 60;

// No group option is passed, so ExifTool's JSON uses bare tag names, the form rename_keys looks
// up. A tag added there must be requested here too, or it will not be in the output.
const std::vector<std::string>& rename_tag_args() {
    static const std::vector<std::string> args{
        "-json", "-n", "-m", "-charset", "utf8", "-charset", "iptc=UTF8", "-DateTimeOriginal", "-CreateDate", "-Headline",
        "-Caption-Abstract", "-Description", "-ObjectName", "-Title", "-Keywords", "-Subject", "-PersonInImage",
        "-Credit", "-By-line", "-Creator", "-Category", "-City", "-Province-State", "-State",
        "-Country-PrimaryLocationName", "-Country", "-Sub-location", "-Location", "-Event", "-SpecialInstructions",
        "-Instructions", "-OriginalTransmissionReference", "-TransmissionReference", "-CopyrightNotice", "-Rights",
        "-Source", "-Writer-Editor", "-CaptionWriter", "-Make", "-Model", "-Rating", "-ColorClass", "-Label", "-Tagged"};
    return args;
}

// Here -a keeps duplicate tags and -G1 puts the group in front of each JSON name, so the IPTC and
// XMP copies of a value arrive as separate entries.
const std::vector<std::string>& photo_info_args() {
    static const std::vector<std::string> args{
        "-json", "-n", "-m", "-a", "-G1", "-charset", "utf8", "-charset", "iptc=UTF8", "-Rating", "-ColorClass",
        "-ColorLabel", "-Label", "-Tagged", "-Caption-Abstract", "-Description", "-Headline", "-By-line", "-Creator",
        "-Credit", "-ObjectName", "-Title", "-City", "-Country-PrimaryLocationName", "-Country", "-Event", "-Keywords",
        "-Subject", "-CopyrightNotice", "-Rights", "-DateTimeOriginal", "-CreateDate", "-DateCreated"};
    return args;
}

// Tells where one rename value comes from: the listed tags go to joined_tag_text when joined is
// set, otherwise to first_tag_text.
struct RenameKey {
    std::string_view key;
    std::vector<std::string_view> tags;
    bool joined = false;
};

const std::vector<RenameKey>& rename_keys() {
    static const std::vector<RenameKey> keys{
        {"headline", {"Headline"}},
        {"caption", {"Caption-Abstract", "Description"}},
        {"title", {"ObjectName", "Title"}},
        {"keywords", {"Keywords", "Subject"}, true},
        {"persons", {"PersonInImage"}, true},
        {"credit", {"Credit"}},
        {"creator", {"By-line", "Creator"}},
        {"category", {"Category"}},
        {"city", {"City"}},
        {"state", {"Province-State", "State"}},
        {"country", {"Country-PrimaryLocationName", "Country"}},
        {"location", {"Sub-location", "Location"}},
        {"event", {"Event"}},
        {"instructions", {"SpecialInstructions", "Instructions"}},
        {"transref", {"OriginalTransmissionReference", "TransmissionReference"}},
        {"copyright", {"CopyrightNotice", "Rights"}},
        {"source", {"Source"}},
        {"captionWriter", {"Writer-Editor", "CaptionWriter"}},
        {"make", {"Make"}},
        {"model", {"Model"}},
        {"capturedAt", {"DateTimeOriginal", "CreateDate"}},
        {"rating", {"Rating"}},
        {"colorClass", {"ColorClass"}},
        {"label", {"Label"}},
        {"tagged", {"Tagged"}},
    };
    return keys;
}

// The records of one batch, in ExifTool's order.
Answer<std::vector<LocalPhotoInfo>> read_photo_batch(ExifTool& tool, const std::vector<path>& batch) {
    // This is a copy, which matters: the static list is shared by the batch threads and must not
    // collect their paths.
    auto args = photo_info_args();
    for (const auto& p : batch) args.push_back(p.native());
    auto output = run_exiftool(tool, args);
    if (!output) return failure(output.error());
    // The last argument turns parse exceptions off, so bad output becomes a discarded value. An
    // exception leaving a helper thread would end the program.
    const auto parsed = Json::parse(*output, nullptr, false);
    if (parsed.is_discarded()) return failure("ExifTool did not return photo metadata.");
    std::vector<LocalPhotoInfo> records;
    if (!parsed.is_array()) return records;
    // Elements that give no record are skipped, so a batch can return fewer records than it had
    // paths. Callers must match records by path, not by position.
    for (const auto& element : parsed)
        if (auto info = photo_info_from_exiftool(element)) records.push_back(std::move(*info));
    return records;
}

// Batches go to up to four ExifTool processes at once; the records keep the order of the paths
// and the first failing batch, in that order, is the answer.
constexpr std::size_t kParallelBatches = 4;

Answer<std::vector<LocalPhotoInfo>> read_in_batches(ExifTool& tool, const std::vector<path>& paths) {
    // Rounds up, so a partial batch counts: 130 paths give (130 + 59) / 60 = 3.
    const std::size_t count = (paths.size() + kBatchSize - 1) / kBatchSize;
    // One slot per batch is made before the threads start. Each thread writes only the slots it
    // claimed, so no lock is needed and the path order survives whichever run ends first.
    std::vector<Answer<std::vector<LocalPhotoInfo>>> results(count);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each batch number to exactly one thread; a number at or past
        // count ends that thread's loop.
        for (std::size_t batch = next++; batch < count; batch = next++) {
            const auto start = batch * kBatchSize;
            const auto end = std::min(paths.size(), start + kBatchSize);
            results[batch] = read_photo_batch(tool, {paths.begin() + static_cast<std::ptrdiff_t>(start),
                                                     paths.begin() + static_cast<std::ptrdiff_t>(end)});
        }
    };
    {
        // Leaving this block joins the helpers. The results must not be read before that, and the
        // lambda's references to local variables rely on it too.
        std::vector<std::jthread> helpers;
        // Counting starts at 1 because the calling thread works as well: one batch starts no
        // helper, three start two, and ten start three.
        for (std::size_t i = 1; i < std::min(count, kParallelBatches); ++i) helpers.emplace_back(work);
        work();
    }
    std::vector<LocalPhotoInfo> records;
    for (auto& result : results) {
        if (!result) return failure(result.error());
        std::ranges::move(*result, std::back_inserter(records));
    }
    return records;
}

// The folder, "/", the file name, all lower-cased: how sidecar records are filed.
std::string sidecar_key(const path& p) {
    return unicode_lower(p.parent_path().native() + "/" + p.filename().native());
}

}  // namespace

// Fails when the path is refused, is no file, or ExifTool gives an error. A photo without usable
// values is a success with an empty map.
Answer<std::map<std::string, std::string>> read_local_rename_metadata(ExifTool& tool, std::string_view text) {
    auto checked = storage::check_local_path(text);
    if (!checked) return failure(checked.error());
    if (!is_file(*checked)) return failure("Local file was not found");
    auto args = rename_tag_args();
    args.push_back(*checked);
    auto output = run_exiftool(tool, args);
    if (!output) return failure(output.error());
    std::map<std::string, std::string> values;
    const auto parsed = Json::parse(*output, nullptr, false);
    // Output that is not an array starting with an object counts as no values, not as a failure.
    // Only the front element is read, since a single path was passed.
    if (parsed.is_discarded() || !parsed.is_array() || parsed.empty() || !parsed.front().is_object()) return values;
    const auto& object = parsed.front();
    for (const auto& key : rename_keys()) {
        auto value = key.joined ? joined_tag_text(object, key.tags) : first_tag_text(object, key.tags);
        // Empty texts are left out, so a key missing from the map means the photo has no value for
        // it.
        if (!value.empty()) values.emplace(key.key, std::move(value));
    }
    return values;
}

// Reads the photos first, then the sidecars that exist for them, and fills the gaps of each photo
// record from its sidecar. Paths that are refused or are not files are dropped silently, so the
// answer can be shorter than the input. A failed run in either pass fails the whole call.
Answer<std::vector<LocalPhotoInfo>> read_local_photo_info(ExifTool& tool, const std::vector<std::string>& texts) {
    std::vector<path> photos;
    for (const auto& text : texts) {
        auto checked = storage::check_local_path(text);
        // Only regular files: a folder would make ExifTool read everything in it.
        if (checked && is_file(*checked)) photos.emplace_back(*checked);
    }
    if (photos.empty()) return std::vector<LocalPhotoInfo>{};
    auto records = read_in_batches(tool, photos);
    if (!records) return failure(records.error());
    // Photos can share a sidecar: IMG_1.NEF and IMG_1.JPG both lead to IMG_1.xmp. The search keeps
    // it listed once, so it is read once.
    std::vector<path> sidecars;
    for (const auto& photo : photos)
        for (auto& candidate : sidecar_candidates(photo))
            if (is_file(candidate) && std::ranges::find(sidecars, candidate) == sidecars.end())
                sidecars.push_back(std::move(candidate));
    if (sidecars.empty()) return records;
    auto sidecar_records = read_in_batches(tool, sidecars);
    if (!sidecar_records) return failure(sidecar_records.error());
    // The map points into sidecar_records, which must therefore stay alive and unchanged until the
    // gaps are filled.
    std::unordered_map<std::string, const LocalPhotoInfo*> filed;
    // When two sidecars differ only in letter case they get the same key, and emplace keeps the
    // first one.
    for (const auto& record : *sidecar_records) filed.emplace(sidecar_key(record.path), &record);
    for (auto& record : *records) {
        // The candidates are worked out again from the record's own path, because positions in
        // records need not match those in photos. For /p/a.nef, /p/a.xmp is tried before
        // /p/a.nef.xmp.
        for (const auto& candidate : sidecar_candidates(record.path)) {
            const auto found = filed.find(sidecar_key(candidate));
            if (found == filed.end()) continue;
            fill_gaps_from_sidecar(record, *found->second);
            break;  // only the first filed candidate fills gaps
        }
    }
    return std::move(*records);
}

}  // namespace fl::files

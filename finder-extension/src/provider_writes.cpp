// What the user writes into the Finder drive: new files and folders, renames, moves, new
// contents and deletions, forwarded to the desktop application. File contents are handed over
// through the shared staging folder whenever that works, so the system's call ends as soon as
// the app has queued the upload.
#include "finder_item.hpp"
#include "platform/paths.hpp"
#include "provider_run.hpp"
#include "upper_case_uuid.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace fl::finder_extension {

namespace {

namespace fs = std::filesystem;

// The folder's name inside the group container.
constexpr std::string_view kStagingFolder = "finder-uploads";
constexpr std::string_view kUnstorableName =
    "Ferry Lane can\u2019t store a name that ends in a space or contains a backslash.";
constexpr std::string_view kCannotCreate = "Could not create that file.";

fp::Error file_system_error(const std::string& what, const std::error_code& error) {
    return fp::Error::with_description(fp::cocoa_error_domain,
                                       static_cast<std::int64_t>(fp::CocoaErrorCode::FileWriteUnknown),
                                       what + ": " + error.message());
}

// The last code point of UTF-8 text; a broken sequence reads as none.
std::optional<std::uint32_t> last_code_point(std::string_view text) {
    // Steps back over continuation bytes to the lead byte, then requires the length that the lead
    // byte announces. For E3 80 80 two bytes are skipped, the lead E3 announces three bytes and
    // gives 3, and the loop below makes that 0xC0 and then 0x3000, the ideographic space.
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0U) == 0x80U) --start;
    // Reached for empty text and for text made of continuation bytes alone.
    if (start == 0) return std::nullopt;
    --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = text.size() - start;
    std::uint32_t c = 0;
    if (lead < 0x80U && length == 1) return lead;
    if ((lead & 0xE0U) == 0xC0U && length == 2) c = lead & 0x1FU;
    else if ((lead & 0xF0U) == 0xE0U && length == 3) c = lead & 0x0FU;
    else if ((lead & 0xF8U) == 0xF0U && length == 4) c = lead & 0x07U;
    else return std::nullopt;
    for (std::size_t i = start + 1; i < text.size(); ++i) c = (c << 6U) | (static_cast<unsigned char>(text[i]) & 0x3FU);
    return c;
}

// The code points with Unicode's white space property. Zero-width characters such as U+200B are
// not among them, so a name may end in one.
bool unicode_space(std::uint32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// The bridge trims white space at a path's end and reads "\" as "/": such a name would land on
// another path, possibly over another file, so it is refused before anything is sent.
std::optional<FinderBridgeError> unstorable(std::string_view name) {
    // An empty name or one that ends in a broken sequence has no last code point, so only the
    // backslash test can refuse it.
    const auto last = last_code_point(name);
    if (name.find('\\') != std::string_view::npos || (last && unicode_space(*last)))
        return FinderBridgeError::message(std::string{kUnstorableName});
    return std::nullopt;
}

// An empty file, made exclusively and privately, for a new item without contents.
std::expected<fs::path, FinderBridgeError> empty_file() {
    const auto failed = std::unexpected(FinderBridgeError::message(std::string{kCannotCreate}));
    auto folder = platform::private_temp_folder(kTempFolder);
    auto name = upper_case_uuid();
    if (!folder || !name) return failed;
    const fs::path file = *folder / *name;
    // O_EXCL makes the call fail if anything already has this name, a link included, so an
    // existing file is never opened in its place. Mode 0600 leaves access to the owner alone. The
    // descriptor is closed straight away because the bridge is given a path.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return failed;
    ::close(fd);
    return file;
}

// For clean-up after the outcome is settled: a file that is missing or cannot be removed must not
// change the answer the system gets.
void remove_quietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Ends a change with the item built from the app's record, or with the bridge's error turned into
// a Cocoa error. A caller returns right after it, or does only work that does not touch the
// completion, which must run once.
template <class Record>
void complete_change(const fp::ChangeCompletion& completion, const Record& record) {
    if (!record) return completion(nullptr, {}, false, finderCocoaError(record.error()));
    completion(std::make_shared<FerryLaneItem>(*record), {}, false, std::nullopt);
}

}  // namespace

// Puts a link to the file, or a copy of it, into the shared staging folder and reports its place
// and size. An error here does not fail the upload, since uploadFinderFile then sends the file
// directly.
std::expected<StagedUpload, fp::Error> Provider::stageFinderUpload(const fs::path& url) {
    const auto container = groupContainer_(finderAppGroup);
    if (!container)
        return std::unexpected(
            fp::Error::make(fp::cocoa_error_domain, static_cast<std::int64_t>(fp::CocoaErrorCode::FileReadNoPermission)));
    // Only a regular file: a package's folder or a link would put a tree, or a link, into the
    // folder, which the app's job could neither upload nor clean away.
    std::error_code error;
    // symlink_status looks at the link itself, where status would follow it and accept a link to a
    // regular file. A missing file fails this test as well.
    if (!fs::is_regular_file(fs::symlink_status(url, error)))
        return std::unexpected(file_system_error("Not a regular file", std::make_error_code(std::errc::invalid_argument)));
    const fs::path folder = *container / kStagingFolder;
    // A folder that already exists is no error, so this is repeated for each upload.
    fs::create_directories(folder, error);
    if (error) return std::unexpected(file_system_error("Could not make the staging folder", error));
    auto name = upper_case_uuid();
    if (!name) return std::unexpected(file_system_error(name.error(), std::make_error_code(std::errc::io_error)));
    // A new UUID as the name keeps two uploads of files with equal names apart; the real name
    // reaches the app in the path given to enqueueUpload.
    const fs::path staged = folder / *name;
    // A hard link takes no time to copy contents but works only within one volume. When it fails,
    // for that or another reason, the contents are copied instead.
    fs::create_hard_link(url, staged, error);
    if (error) {
        error.clear();
        fs::copy_file(url, staged, error);
        if (error) return std::unexpected(file_system_error("Could not stage the file", error));
    }
    // Measured on the staged file, not on url, because that is the file the app is told to take.
    const auto size = fs::file_size(staged, error);
    if (error) return std::unexpected(file_system_error("Could not read the staged file", error));
    return StagedUpload{staged, static_cast<std::int64_t>(size)};
}

// Falls back to a direct upload only when staging failed. Once the file has been offered through
// enqueueUpload, that answer is final, because a second upload could send a file the app has
// already taken.
BridgeResult<FinderItemRecord> Provider::uploadFinderFile(const std::string& path, const fs::path& file) {
    auto staged = stageFinderUpload(file);
    if (!staged) return bridge_->upload(path, file);
    auto record = bridge_->enqueueUpload(path, staged->url.string(), staged->size);
    // Only a refusal the app answered proves it did not take the file; after anything else it
    // may already own it, and its clean-up removes what it does not.
    if (!record && record.error().answered && record.error().kind != FinderBridgeError::Kind::Unreachable)
        remove_quietly(staged->url);
    return record;
}

std::shared_ptr<fp::Progress> Provider::create_item(fp::ItemTemplate item, fp::ChangedFields,
                                                    std::optional<fs::path> contents, fp::ChangeCompletion completion) {
    auto shared = std::make_shared<fp::ChangeCompletion>(std::move(completion));
    return run(
        [self = shared_from_this(), item = std::move(item), contents = std::move(contents), shared] {
            // Checked before the folder branch, so the rule holds for new folders as well as
            // files.
            if (auto refused = unstorable(item.filename)) return (*shared)(nullptr, {}, false, finderCocoaError(*refused));
            const std::string path = finderChildPath(item.parent_item_identifier, item.filename);
            // A folder is made without looking at contents. An item without a content type is
            // treated as a file.
            if (item.content_type && item.content_type->conforms_to_folder())
                return complete_change(*shared, self->bridge_->mkdir(path));
            if (contents) return complete_change(*shared, self->uploadFinderFile(path, *contents));
            // The upload needs a file to read, so a new item without contents gets a temporary
            // empty one. It is sent directly rather than staged, and has to exist until upload
            // returns; then it is removed whether or not the upload worked.
            auto empty = empty_file();
            if (!empty) return (*shared)(nullptr, {}, false, finderCocoaError(empty.error()));
            auto record = self->bridge_->upload(path, *empty);
            remove_quietly(*empty);
            complete_change(*shared, record);
        },
        [shared](fp::Error error) { (*shared)(nullptr, {}, false, std::move(error)); });
}

std::shared_ptr<fp::Progress> Provider::modify_item(std::shared_ptr<const fp::Item> item, fp::ItemVersion,
                                                    fp::ChangedFields fields, std::optional<fs::path> contents,
                                                    fp::ChangeCompletion completion) {
    auto shared = std::make_shared<fp::ChangeCompletion>(std::move(completion));
    return run(
        [self = shared_from_this(), item = std::move(item), fields, contents = std::move(contents), shared] {
            // The identifier still holds the path the app knows, while the filename and parent
            // carry the wanted values. If file x in folder A is renamed to y, old_path names x in
            // A and the path built below names y in A.
            const std::string old_path = item->item_identifier();
            std::string path = old_path;
            // Either field is enough: a rename and a move to another folder are the same request
            // to the app, and both at once need only one.
            const bool moved = fields.has(fp::ItemField::Filename) || fields.has(fp::ItemField::ParentItemIdentifier);
            if (moved) {
                if (auto refused = unstorable(item->filename()))
                    return (*shared)(nullptr, {}, false, finderCocoaError(*refused));
                path = finderChildPath(item->parent_item_identifier(), item->filename());
                // A change that leads to the same path sends no move, and the call goes on to its
                // answer below.
                if (path != old_path) {
                    if (auto done = self->bridge_->move(old_path, path); !done)
                        return (*shared)(nullptr, {}, false, finderCocoaError(done.error()));
                }
            }
            // Works on the new path, so the move has to be done first. Without new contents
            // nothing is uploaded, and the answer is the item as the app has it now; that also
            // covers changes to fields this method does not forward.
            auto answer = fields.has(fp::ItemField::Contents) && contents ? self->uploadFinderFile(path, *contents)
                                                                          : self->bridge_->item(path);
            complete_change(*shared, answer);
            // The answer describes the item only in its new place, so the folder it left is
            // signalled to be listed again. After a plain rename that is the folder it is still
            // in.
            if (answer && moved) self->signal(finderParentIdentifier(old_path));
        },
        [shared](fp::Error error) { (*shared)(nullptr, {}, false, std::move(error)); });
}

std::shared_ptr<fp::Progress> Provider::delete_item(const fp::ItemIdentifier& identifier, fp::ItemVersion,
                                                    fp::DeleteOptions options, fp::ErrorCompletion completion) {
    auto shared = std::make_shared<fp::ErrorCompletion>(std::move(completion));
    return run(
        [self = shared_from_this(), path = std::string{identifier}, options, shared] {
            // The recursive option goes to the app unchanged; nothing here checks whether a folder
            // is empty. On failure the call ends with the error and the parent is not signalled.
            auto done = self->bridge_->remove(path, options.recursive);
            if (!done) return (*shared)(finderCocoaError(done.error()));
            self->signal(finderParentIdentifier(path));
            (*shared)(std::nullopt);
        },
        [shared](fp::Error error) { (*shared)(std::move(error)); });
}

}  // namespace fl::finder_extension

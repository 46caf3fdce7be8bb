// The identifier scheme, record dates and the properties the Finder reads of an item.
#include "finder_item.hpp"

#include <gtest/gtest.h>

namespace fl::finder_extension {
namespace {

using namespace std::chrono;
// Checks how a path becomes a Finder identifier, how an mtime text becomes a date, and what a
// FerryLaneItem answers from the FinderItemRecord it is built on. The path and date tests call the
// free functions directly, mostly from tables. The item tests take a plain record from record(),
// change the field under test and read the item made from it. No test leaves state for another, so
// their order does not matter.
const std::string kRoot{fp::root_container_item_identifier};
const std::string kWorkingSet{fp::working_set_item_identifier};
const std::string kTrash{fp::trash_container_item_identifier};

// The identifier keeps the path as given, trailing slashes included, while the parent skips them:
// "/Storage/Jobs/2024//" stays whole, yet its parent is "/Storage/Jobs". The exact text "/Storage"
// turns into the root identifier and is its own parent. Paths outside Storage, such as "/Jobs" or
// "/", get the root as parent.
TEST(FinderPaths, IdentifiersAndParents) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        // path, identifier, parent
        {"/Storage", kRoot, kRoot},
        {"/Storage/Jobs", "/Storage/Jobs", kRoot},
        {"/Storage/Jobs/2024", "/Storage/Jobs/2024", "/Storage/Jobs"},
        {"/Storage/Jobs/", "/Storage/Jobs/", kRoot},
        {"/Storage/Jobs/2024//", "/Storage/Jobs/2024//", "/Storage/Jobs"},
        {"/Jobs", "/Jobs", kRoot},
        {"Jobs", "Jobs", kRoot},
        {"/", "/", kRoot},
    };
    for (const auto& [path, identifier, parent] : cases) {
        EXPECT_EQ(finderIdentifier(path), identifier) << path;
        EXPECT_EQ(finderParentIdentifier(path), parent) << path;
    }
}

TEST(FinderPaths, ContainersActionsAndRoles) {
    EXPECT_EQ(finderActionPath(kRoot), "/Storage");
    EXPECT_EQ(finderActionPath("/Storage/a"), "/Storage/a");
    EXPECT_EQ(finderWatchPath(kWorkingSet), "/Storage");
    EXPECT_EQ(finderWatchPath("/Elsewhere/a"), "/Storage");
    // Shares its first letters with "/Storage" but does not lie under it, so a bare prefix test
    // would let it through unchanged.
    EXPECT_EQ(finderWatchPath("/StorageX"), "/Storage");
    EXPECT_EQ(finderWatchPath("/Storage/a"), "/Storage/a");
    EXPECT_EQ(finderChildPath(kRoot, "new folder"), "/Storage/new folder");
    EXPECT_EQ(finderChildPath("/Storage/a", "b.jpg"), "/Storage/a/b.jpg");
    EXPECT_EQ(finderContainerPath(kRoot), "/Storage");
    EXPECT_EQ(finderContainerPath("/Storage/a"), "/Storage/a");
    // The working set can be watched, as "/Storage", but it is no folder an item could be put in,
    // so it gives no path here; the trash is treated the same.
    EXPECT_EQ(finderContainerPath(kWorkingSet), std::nullopt);
    EXPECT_EQ(finderContainerPath(kTrash), std::nullopt);
    EXPECT_EQ(finderSourceRole("com.ferrylane.desktop.action.sync-source"), "sync");
    EXPECT_EQ(finderSourceRole("com.ferrylane.desktop.action.caption-source"), "caption");
    EXPECT_EQ(finderSourceRole("com.ferrylane.desktop.action.sync-caption-source"), "both");
    EXPECT_EQ(finderSourceRole("com.ferrylane.desktop.action.share"), std::nullopt);
}

TEST(FinderDates, NumbersAndInternetDates) {
    // The milliseconds are added before the cast to the date's own tick, so the fractions in the
    // table survive.
    const auto at = [](long long seconds, long long millis = 0) {
        return fp::Date{} + duration_cast<fp::Date::duration>(std::chrono::seconds{seconds} + milliseconds{millis});
    };
    // A number above 10000000000 counts as milliseconds, so 10000000001 is 10000000 s and 1 ms,
    // while the bound itself still counts as seconds. Offsets are taken off: 12:20:30+02:00 and
    // 10:20:30Z are the same moment. A date-time without a zone is refused rather than read as
    // local time, and so are hex, infinities and 1e999, which does not fit a double.
    const std::vector<std::pair<std::string, std::optional<fp::Date>>> cases{
        {"0", at(0)},
        {"1714558830", at(1714558830)},
        {"1714558830000", at(1714558830)},
        {"10000000000", at(10000000000)},  // exactly the bound: still seconds
        {"10000000001", at(10000000, 1)},
        {"1714558830.5", at(1714558830, 500)},
        {"2024-05-01T10:20:30.250Z", at(1714558830, 250)},
        {"2024-05-01T10:20:30Z", at(1714558830)},
        {"2024-05-01T12:20:30+02:00", at(1714558830)},
        {"2024-05-01T07:20:30.5-03:00", at(1714558830, 500)},
        {"2024-05-01 10:20:30", std::nullopt},
        {"2024-05-01T10:20:30", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"0x10", std::nullopt},
        {"1e999", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& [text, date] : cases) EXPECT_EQ(finderDate(text), date) << text;
}

// Fills the record by position, so a change in the order of FinderItemRecord's members must be
// followed here; neighbours of the same type would swap without a compile error. The name is what
// follows the last slash.
FinderItemRecord record(std::string path, bool directory) {
    return {path, path.substr(path.rfind('/') + 1), directory, 42, "1700000000", "v7", "lazy", "online",
            false, false, std::nullopt};
}

TEST(FerryLaneItems, PropertiesTheFinderReads) {
    const FerryLaneItem root{record("/Storage", true)};
    EXPECT_EQ(root.item_identifier(), kRoot);
    EXPECT_EQ(root.parent_item_identifier(), kRoot);
    using C = fp::ItemCapability;
    // The root can be read and written but not renamed, moved or deleted, unlike the items below
    // it.
    EXPECT_EQ(root.capabilities(), fp::ItemCapabilities{}.add(C::Reading).add(C::Writing));
    const auto all = fp::ItemCapabilities{}.add(C::Reading).add(C::Writing).add(C::Renaming).add(C::Reparenting).add(C::Deleting);
    EXPECT_EQ(FerryLaneItem{record("/Storage/a", true)}.capabilities(), all);
    EXPECT_EQ(FerryLaneItem{record("/Storage/a.jpg", false)}.capabilities(), all);

    // Being a folder outranks the extension, so "photos.jpg" as a directory is a folder, and the
    // case of the extension is ignored. No extension, an unknown one or a name that only starts
    // with a dot ends as plain data.
    const std::vector<std::tuple<std::string, bool, std::string>> types{
        {"/Storage/README", false, "public.data"},       {"/Storage/a.JPG", false, "public.jpeg"},
        {"/Storage/photos.jpg", true, "public.folder"},  {"/Storage/a.unknownext", false, "public.data"},
        {"/Storage/.hidden", false, "public.data"},
    };
    for (const auto& [path, directory, type] : types)
        EXPECT_EQ(FerryLaneItem{record(path, directory)}.content_type().identifier, type) << path;

    const FerryLaneItem file{record("/Storage/a.jpg", false)};
    EXPECT_EQ(file.document_size(), 42);
    // The record says 42 here too, but a folder reports no size.
    EXPECT_EQ(FerryLaneItem{record("/Storage/a", true)}.document_size(), std::nullopt);
    EXPECT_EQ(file.content_modification_date(), file.creation_date());
    EXPECT_EQ(file.item_version(), (fp::ItemVersion{"v7", "v7"}));
    auto unversioned = record("/Storage/b", false);
    // An empty version becomes "0" in both parts, so the item never hands out an empty version.
    unversioned.version = "";
    EXPECT_EQ(FerryLaneItem{unversioned}.item_version(), (fp::ItemVersion{"0", "0"}));
    auto undated = record("/Storage/c", false);
    // The blank in place of the "T" makes finderDate refuse the text; both dates are then absent
    // instead of falling back to the epoch.
    undated.mtime = "2024-05-01 10:20:30";
    EXPECT_FALSE(FerryLaneItem{undated}.content_modification_date());
    EXPECT_FALSE(FerryLaneItem{undated}.creation_date());
}

TEST(FerryLaneItems, PinsPoliciesAndUploads) {
    auto pinned_folder = record("/Storage/w", true);
    pinned_folder.pinned = true;
    EXPECT_EQ(FerryLaneItem{pinned_folder}.decorations(),
              std::vector<fp::ItemDecoration>{"com.ferrylane.desktop.decoration.watching"});
    EXPECT_EQ(FerryLaneItem{pinned_folder}.user_info(), (fp::UserInfo{{"watching", 1}}));
    EXPECT_EQ(FerryLaneItem{record("/Storage/u", true)}.decorations(), std::nullopt);
    // A folder that is not pinned still carries the key, with 0, whereas a file has no user info
    // at all, pinned or not.
    EXPECT_EQ(FerryLaneItem{record("/Storage/u", true)}.user_info(), (fp::UserInfo{{"watching", 0}}));
    auto pinned_file = record("/Storage/f.jpg", false);
    pinned_file.pinned = true;
    EXPECT_EQ(FerryLaneItem{pinned_file}.decorations(), std::nullopt);
    EXPECT_EQ(FerryLaneItem{pinned_file}.user_info(), std::nullopt);

    auto eager = record("/Storage/e.jpg", false);
    eager.eager = true;
    // The record's policy text is still "lazy" here: the eager flag alone brings the eager
    // download, and a pin on a file does not.
    EXPECT_EQ(FerryLaneItem{eager}.content_policy(), fp::ContentPolicy::DownloadEagerlyAndKeepDownloaded);
    EXPECT_EQ(FerryLaneItem{pinned_file}.content_policy(), fp::ContentPolicy::DownloadLazily);

    // The two flags are not opposites: a failed upload is neither uploading nor uploaded, and the
    // error tells it apart.
    struct Case {
        std::string presence;
        std::optional<std::string> upload_error;
        bool uploading, uploaded;
        std::optional<std::string> error_text;
    };
    const Case cases[] = {
        {"online", std::nullopt, false, true, std::nullopt},
        {"downloading", std::nullopt, false, true, std::nullopt},
        {"uploading", std::nullopt, true, false, std::nullopt},
        {"upload-failed", std::nullopt, false, false, "The upload did not finish."},
        {"upload-failed", "Storage is full.", false, false, "Storage is full."},
    };
    for (const auto& c : cases) {
        auto r = record("/Storage/p.jpg", false);
        r.presence = c.presence;
        r.uploadError = c.upload_error;
        const FerryLaneItem item{r};
        EXPECT_EQ(item.is_uploading(), c.uploading) << c.presence;
        EXPECT_EQ(item.is_uploaded(), c.uploaded) << c.presence;
        const auto error = item.uploading_error();
        EXPECT_EQ(error.has_value(), c.error_text.has_value());
        // A mismatch is already reported by the line above; the guard only keeps an absent value
        // from being read.
        if (error && c.error_text) {
            EXPECT_EQ(error->description, *c.error_text);
            EXPECT_TRUE(error->is(fp::cocoa_error_domain, 512));
        }
    }
}

}  // namespace
}  // namespace fl::finder_extension

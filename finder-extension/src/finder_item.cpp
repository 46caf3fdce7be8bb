/*
 * Maps storage paths to item identifiers and back, and answers the system's questions about an
 * item from values copied out of its bridge record. Only the storage root is spelled differently
 * on the two sides, so the free functions convert that one case and pass other texts through.
 * FerryLaneItem converts once, in its constructor; its getters then work from those members and
 * make no bridge call.
 */
#include "finder_item.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace fl::finder_extension {

namespace {

using fp::root_container_item_identifier;

// parent_path_of gives "" for a name without a slash and "/" for "/a"; both count as lying
// directly under the storage root.
bool is_root_text(std::string_view parent) { return parent.empty() || parent == "/" || parent == finderStorageRoot; }

// The extension of a file name by the platform's rule: after the last "." of the last
// component, none when the name starts with its only "." or ends with ".".
std::string_view extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

}  // namespace

fp::ItemIdentifier finderIdentifier(std::string_view path) {
    if (path == finderStorageRoot) return std::string{root_container_item_identifier};
    return std::string{path};
}

std::string parent_path_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string{path.substr(0, slash)};
}

// "/Storage/a" gets the root identifier and "/Storage/a/b" gets "/Storage/a". The root is its own
// parent.
fp::ItemIdentifier finderParentIdentifier(std::string_view path) {
    if (path == finderStorageRoot) return std::string{root_container_item_identifier};
    const std::string parent = parent_path_of(path);
    if (is_root_text(parent)) return std::string{root_container_item_identifier};
    return parent;
}

// Undoes finderIdentifier: the root identifier becomes "/Storage" again. Other texts are not
// checked to be paths, so the working set and trash identifiers come back unchanged;
// finderContainerPath filters those out first.
std::string finderActionPath(std::string_view identifier) {
    if (identifier == root_container_item_identifier) return std::string{finderStorageRoot};
    return std::string{identifier};
}

std::string finderWatchPath(std::string_view identifier) {
    std::string path = finderActionPath(identifier);
    // The slash is part of the prefix so that "/Storage2" does not count as inside "/Storage".
    // Whatever lies outside the tree falls back to the root.
    if (path == finderStorageRoot || path.starts_with(std::string{finderStorageRoot} + "/")) return path;
    return std::string{finderStorageRoot};
}

// parent is an identifier, not a path: the root identifier and "x" give "/Storage/x". The name is
// appended as it is.
std::string finderChildPath(std::string_view parent, std::string_view name) {
    return finderActionPath(parent) + "/" + std::string{name};
}

std::optional<std::string> finderContainerPath(std::string_view container) {
    if (container == fp::working_set_item_identifier || container == fp::trash_container_item_identifier)
        return std::nullopt;
    return finderActionPath(container);
}

std::optional<std::string> finderSourceRole(std::string_view action) {
    if (action == "com.ferrylane.desktop.action.sync-source") return "sync";
    if (action == "com.ferrylane.desktop.action.caption-source") return "caption";
    if (action == "com.ferrylane.desktop.action.sync-caption-source") return "both";
    return std::nullopt;
}

// The item keeps its own copies, so the record may go away afterwards. An mtime that finderDate
// cannot read leaves both the modification and the creation date empty.
FerryLaneItem::FerryLaneItem(const FinderItemRecord& record)
    : itemIdentifier_(finderIdentifier(record.path)),
      parentItemIdentifier_(finderParentIdentifier(record.path)),
      filename_(record.name),
      directory_(record.directory),
      size_(record.size),
      version_(record.version),
      policy_(record.policy),
      presence_(record.presence),
      pinned_(record.pinned),
      eager_(record.eager),
      uploadError_(record.uploadError),
      modified_(finderDate(record.mtime)) {}

fp::ContentType FerryLaneItem::content_type() const {
    // Decided before the name is looked at, so a folder called "trip.jpg" stays a folder.
    if (directory_) return fp::ContentType::folder();
    const auto extension = extension_of(filename_);
    if (extension.empty()) return fp::ContentType::data();
    auto known = fp::ContentType::from_extension(extension);
    // An extension the platform does not know gives an empty identifier; plain data stands in for
    // it.
    return known.identifier.empty() ? fp::ContentType::data() : known;
}

std::optional<std::int64_t> FerryLaneItem::document_size() const {
    if (directory_) return std::nullopt;
    return size_;
}

fp::ItemCapabilities FerryLaneItem::capabilities() const {
    using C = fp::ItemCapability;
    fp::ItemCapabilities granted;
    granted.add(C::Reading).add(C::Writing).add(C::Renaming).add(C::Reparenting).add(C::Deleting);
    // The root loses these three after the common grant and, as a directory, gains the two folder
    // capabilities below, so the order of the steps does not matter to it.
    if (itemIdentifier_ == root_container_item_identifier)
        granted.remove(C::Deleting).remove(C::Renaming).remove(C::Reparenting);
    if (directory_) granted.add(C::AddingSubItems).add(C::ContentEnumerating);
    return granted;
}

std::optional<fp::Error> FerryLaneItem::uploading_error() const {
    // An error exists only in this one presence state; an uploadError in the record is ignored in
    // the others.
    if (presence_ != "upload-failed") return std::nullopt;
    return fp::Error::with_description(fp::cocoa_error_domain,
                                       static_cast<std::int64_t>(fp::CocoaErrorCode::FileWriteUnknown),
                                       uploadError_.value_or("The upload did not finish."));
}

fp::ItemVersion FerryLaneItem::item_version() const {
    // The same bytes serve as content and metadata version, so a new record version marks both as
    // changed. "0" keeps the version from being empty.
    const std::string bytes = version_.empty() ? "0" : version_;
    return {bytes, bytes};
}

fp::ContentPolicy FerryLaneItem::content_policy() const {
    return eager_ ? fp::ContentPolicy::DownloadEagerlyAndKeepDownloaded : fp::ContentPolicy::DownloadLazily;
}

std::optional<std::vector<fp::ItemDecoration>> FerryLaneItem::decorations() const {
    // A pinned file gets no decoration; only folders show the watching mark.
    if (directory_ && pinned_) return std::vector<fp::ItemDecoration>{std::string{finderWatchLabel}};
    return std::nullopt;
}

std::optional<fp::UserInfo> FerryLaneItem::user_info() const {
    if (!directory_) return std::nullopt;
    // An unpinned folder says 0 instead of leaving the key out, so the two folder states can be
    // told apart from a file, which has no user info.
    return fp::UserInfo{{"watching", pinned_ ? 1 : 0}};
}

}  // namespace fl::finder_extension

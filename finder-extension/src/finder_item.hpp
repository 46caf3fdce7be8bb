#pragma once
// The Finder's view of a bridge item record, and the identifier scheme of the extension: an
// item's identifier is its storage path and "/Storage" is the root container.
#include "bridge_records.hpp"
#include "fileprovider/item.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace fl::finder_extension {

namespace fp = fl::fileprovider;

inline constexpr std::string_view finderStorageRoot = "/Storage";
inline constexpr std::string_view finderWatchLabel = "com.ferrylane.desktop.decoration.watching";

fp::ItemIdentifier finderIdentifier(std::string_view path);
fp::ItemIdentifier finderParentIdentifier(std::string_view path);
std::string finderActionPath(std::string_view identifier);
std::string finderWatchPath(std::string_view identifier);
std::string finderChildPath(std::string_view parent, std::string_view name);
std::optional<std::string> finderContainerPath(std::string_view container);
std::optional<std::string> finderSourceRole(std::string_view action);
// The path without its last component by the platform's rule: trailing slashes are ignored,
// "/a" gives "/", a name without any slash gives "".
std::string parent_path_of(std::string_view path);
// The record's mtime text as a date: finite decimal seconds (milliseconds above 10^10), else
// ISO 8601 with or without fractional seconds, else none.
std::optional<fp::Date> finderDate(std::string_view text);

class FerryLaneItem final : public fp::Item {
public:
    explicit FerryLaneItem(const FinderItemRecord& record);

    fp::ItemIdentifier item_identifier() const override { return itemIdentifier_; }
    fp::ItemIdentifier parent_item_identifier() const override { return parentItemIdentifier_; }
    std::string filename() const override { return filename_; }
    fp::ContentType content_type() const override;
    std::optional<std::int64_t> document_size() const override;
    std::optional<fp::Date> content_modification_date() const override { return modified_; }
    std::optional<fp::Date> creation_date() const override { return modified_; }
    fp::ItemCapabilities capabilities() const override;
    bool is_uploading() const override { return presence_ == "uploading"; }
    bool is_uploaded() const override { return presence_ != "uploading" && presence_ != "upload-failed"; }
    std::optional<fp::Error> uploading_error() const override;
    fp::ItemVersion item_version() const override;
    fp::ContentPolicy content_policy() const override;
    std::optional<std::vector<fp::ItemDecoration>> decorations() const override;
    std::optional<fp::UserInfo> user_info() const override;

    const std::string& policy() const { return policy_; }

private:
    fp::ItemIdentifier itemIdentifier_;
    fp::ItemIdentifier parentItemIdentifier_;
    std::string filename_;
    bool directory_;
    std::int64_t size_;
    std::string version_;
    std::string policy_;
    std::string presence_;
    bool pinned_;
    bool eager_;
    std::optional<std::string> uploadError_;
    std::optional<fp::Date> modified_;
};

}  // namespace fl::finder_extension

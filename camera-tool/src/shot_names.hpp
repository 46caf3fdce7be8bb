#pragma once
// How camlink names what it downloads and recognises what it already has: item keys, name
// parts, safe file names, free numbered names and earlier copies in the destination folder.
#include "imagecapture/camera.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::camlink {

// "{parent folder name}/{item name}", each part empty when absent.
std::string item_key(const imagecapture::CameraItem& item);

// The text after the last dot (empty without one; a leading dot starts no extension) and the
// text before it.
struct NameParts {
    std::string_view base;
    std::string_view extension;
};
NameParts split_name(std::string_view name);

// True for the extensions of video clips, in any letter case.
bool is_video_name(std::string_view name);

// A name a camera gave to a file, made safe to join to a folder: broken UTF-8 becomes
// U+FFFD, "/" and NUL become "_", "", "." and ".." become "photo.jpg", and the result fits in
// 255 bytes, cut at a character boundary before the extension.
std::string safe_file_name(std::string_view camera_name);

// base + suffix + "." + extension (no dot when extension is empty), the base cut so that the
// whole fits in 255 bytes.
std::string fitted_name(std::string_view base, std::string_view suffix, std::string_view extension);

// True when text is one or more number characters (decimal digits of any script).
bool is_all_digits(std::string_view text);

// The destination folder as the naming rules read it.
class Folder {
public:
    explicit Folder(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& path() const { return path_; }

    // Whether an entry of that name exists (a link counts, even a broken one). An entry that
    // cannot be looked at counts as existing, so that nothing is ever written over it.
    bool has_entry(const std::string& name) const;
    // Size in bytes of the entry, not following a link; nothing when it cannot be read.
    std::optional<std::uint64_t> entry_size(const std::string& name) const;
    // The entry names in listing order; nothing when the folder cannot be listed.
    std::optional<std::vector<std::string>> entries() const;

private:
    std::filesystem::path path_;
};

// The folder's entry names, read on first use and then kept, so that one pass over a camera's
// catalogue lists the folder once, not once per shot. Files landing meanwhile are this
// session's own downloads and are rightly not taken for copies made earlier.
class FolderSnapshot {
public:
    explicit FolderSnapshot(const Folder& folder) : folder_(folder) {}
    const std::optional<std::vector<std::string>>& entries();

private:
    const Folder& folder_;
    bool read_ = false;
    std::optional<std::vector<std::string>> entries_;
};

// A name that is free in folder: the name itself, else base-2.ext up to base-999.ext, else the
// name unchanged. taken says which names are spoken for already besides the folder's entries.
std::string unique_name(const Folder& folder, const std::string& name,
                        const std::function<bool(const std::string&)>& taken);

// Whether a copy of a card file of that name and card size is already in folder: the same
// name, or base-N.ext with N all digits and the extension in any case, of the same size.
// The numbered names are looked for among snapshot's entries, which must be folder's.
bool already_copied(const Folder& folder, FolderSnapshot& snapshot, const std::string& name, std::int64_t card_size);

}  // namespace fl::camlink

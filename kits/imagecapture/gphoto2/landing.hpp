#pragma once
// The file a download lands in: created new in the destination folder, never over an existing
// entry, and removed again unless the download finishes.
#include "platform/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace fl::imagecapture::gphoto2 {

// What to do when the wanted name is taken: take the first free of base-2.ext up to
// base-999.ext, or fail.
enum class Numbering { FreeName, ExactName };

class Landing {
public:
    // Creates wanted, which must be a plain file name, in folder.
    static std::expected<Landing, std::string> create(const std::filesystem::path& folder, const std::string& wanted,
                                                      Numbering numbering);
    Landing(Landing&& other) noexcept;
    Landing& operator=(Landing&&) = delete;
    ~Landing();

    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }
    // Closes the finished file and keeps it. With Durability::Synced its data is on the disk
    // first, for a shot whose only other copy is about to leave the card.
    enum class Durability { Cached, Synced };
    std::expected<void, std::string> keep(Durability durability);

private:
    Landing(platform::UniqueFd fd, std::filesystem::path path, std::string name);

    platform::UniqueFd fd_;
    std::filesystem::path path_;
    std::string name_;
    bool kept_ = false;
};

}  // namespace fl::imagecapture::gphoto2

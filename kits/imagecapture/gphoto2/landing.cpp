/*
 * Claims a name in the destination folder by creating the file exclusively, then lends out its
 * descriptor for writing. The object starts unkept, and its destructor deletes the file unless
 * keep succeeded. A caller therefore creates, writes through fd and calls keep last; an early
 * return in between cleans up.
 */
#include "imagecapture/gphoto2/landing.hpp"

#include "platform/errors.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace fl::imagecapture::gphoto2 {

namespace {
// The number goes before the last dot: IMG_0001.JPG with 2 becomes IMG_0001-2.JPG. Without a dot,
// or with just a leading one, it goes at the end, so .trace becomes .trace-2.
std::string numbered(const std::string& wanted, int n) {
    const auto dot = wanted.rfind('.');
    if (dot == std::string::npos || dot == 0) return fmt::format("{}-{}", wanted, n);
    return fmt::format("{}-{}{}", wanted.substr(0, dot), n, wanted.substr(dot));
}
}  // namespace

std::expected<Landing, std::string> Landing::create(const std::filesystem::path& folder, const std::string& wanted,
                                                   Numbering numbering) {
    if (wanted.empty() || wanted == "." || wanted == ".." || wanted.find('/') != std::string::npos) {
        return std::unexpected(fmt::format("Could not save \"{}\" (not a file name).", wanted));
    }
    const int last = numbering == Numbering::FreeName ? 999 : 1;
    for (int n = 1; n <= last; ++n) {
        std::string name = n == 1 ? wanted : numbered(wanted, n);
        std::filesystem::path path = folder / name;
        // O_EXCL tests and takes the name in one step, so two downloads can't both win it; EEXIST
        // alone moves on to the next number.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return Landing(platform::UniqueFd(fd), std::move(path), std::move(name));
        if (errno != EEXIST) {
            return std::unexpected(fmt::format("Could not save {} ({}).", name, platform::errno_text(errno)));
        }
    }
    return std::unexpected(fmt::format("Could not save {} (the name is taken).", wanted));
}

Landing::Landing(platform::UniqueFd fd, std::filesystem::path path, std::string name)
    : fd_(std::move(fd)), path_(std::move(path)), name_(std::move(name)) {}

// The moved-from object is marked kept, or its destructor would delete the file the new owner is
// writing.
Landing::Landing(Landing&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      name_(std::move(other.name_)),
      kept_(std::exchange(other.kept_, true)) {}

Landing::~Landing() {
    if (kept_) return;
    fd_.reset();
    // We created this entry ourselves, exclusively, so removing it takes nothing of anyone's.
    ::unlink(path_.c_str());
}

std::expected<void, std::string> Landing::keep(Durability durability) {
    if (durability == Durability::Synced && ::fsync(fd_.get()) != 0) {
        return std::unexpected(fmt::format("Could not save {} ({}).", name_, platform::errno_text(errno)));
    }
    // Released first, so that fd_ can't close the same number again. If close fails, kept_ stays
    // false and the destructor removes the file.
    const int fd = fd_.release();
    if (::close(fd) != 0) return std::unexpected(fmt::format("Could not save {} ({}).", name_, platform::errno_text(errno)));
    kept_ = true;
    return {};
}

}  // namespace fl::imagecapture::gphoto2

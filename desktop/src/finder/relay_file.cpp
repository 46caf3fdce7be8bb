/*
 * Saves a download in three steps: reserve a free name by creating its part file, write the body
 * into that file, then link the finished part to the destination name. Reserved carries both paths
 * and the open descriptor between the steps. The name finally used can differ from the reserved
 * one if something took it meanwhile. Errors travel up as ready texts, with one prefix for trouble
 * on the local disk and another for trouble with the incoming body.
 */
#include "finder/relay_file.hpp"

#include "files/file_names.hpp"
#include "finder/watch_relay.hpp"
#include "platform/errors.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace fl::finder {

namespace {

namespace fs = std::filesystem;

std::string save_failure(int error) { return std::string{relay_save_failed} + platform::errno_text(error); }

// "a.txt" gives "a.txt.part" in the same folder, which suits the later hard link, since a link
// cannot cross file systems. A name that is not UTF-8 gives "download.part".
fs::path part_path(const fs::path& destination) {
    const std::string name = destination.filename().string();
    return destination.parent_path() / ((platform::is_valid_utf8(name) ? name : std::string{"download"}) + ".part");
}

// A name is taken by a file there or by another relay's ".part" for it.
bool taken_for_relay(const fs::path& path) {
    return files::taken_as_entry(path) || files::taken_as_entry(part_path(path));
}

struct Reserved {
    fs::path destination;
    fs::path part;
    platform::UniqueFd fd;
};

std::expected<Reserved, std::string> reserve(const fs::path& folder, std::string_view name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path destination = files::unique_destination_path(folder, name, taken_for_relay);
        fs::path part = part_path(destination);
        // O_EXCL makes the creation itself the reservation: if another relay made this part after
        // the look-up above, EEXIST sends the loop back to look for a free name again.
        platform::UniqueFd fd{::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
        if (fd) return Reserved{std::move(destination), std::move(part), std::move(fd)};
        if (errno != EEXIST) return std::unexpected(save_failure(errno));
    }
    return std::unexpected(save_failure(EEXIST));
}

std::expected<std::uint64_t, std::string> write_body(int fd, net::HttpReply& body) {
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    while (true) {
        auto got = body.read(buffer);
        if (!got) return std::unexpected(std::string{relay_read_failed} + got.error().message);
        if (*got == 0) return total;
        for (std::size_t put = 0; put < *got;) {
            // write may take fewer bytes than asked, so put advances until the whole chunk is out.
            // An interrupted call is repeated, and a result of 0 is reported as EIO because it
            // sets no errno.
            const ssize_t n = ::write(fd, buffer.data() + put, *got - put);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::unexpected(save_failure(n == 0 ? EIO : errno));
            put += static_cast<std::size_t>(n);
        }
        total += *got;
    }
}

// Hard-links the finished file to a free name (a link never replaces), then drops the ".part".
std::expected<fs::path, std::string> publish(const fs::path& folder, std::string_view name, Reserved& reserved) {
    fs::path destination = reserved.destination;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::link(reserved.part.c_str(), destination.c_str()) == 0) {
            ::unlink(reserved.part.c_str());
            return destination;
        }
        if (errno != EEXIST) return std::unexpected(save_failure(errno));
        // Our own ".part" keeps the clashing name taken, so the next look gives another.
        destination = files::unique_destination_path(folder, name, taken_for_relay);
    }
    return std::unexpected(save_failure(EEXIST));
}

}  // namespace

std::expected<RelayCopy, std::string> save_relay_copy(const fs::path& folder, std::string_view name, net::HttpReply& body,
                                                      std::optional<std::uint64_t> expected_size) {
    auto reserved = reserve(folder, name);
    if (!reserved) return std::unexpected(std::move(reserved.error()));
    auto written = write_body(reserved->fd.get(), body);
    // write_body takes a read of zero bytes as the end, so a body cut short that way is caught
    // only here: 600 bytes of an expected 1000 become a failure. Without an expected size,
    // whatever arrived is accepted.
    if (written && expected_size && *written != *expected_size)
        written = std::unexpected(std::string{relay_read_failed} + "the download ended after " + std::to_string(*written) +
                                  " of " + std::to_string(*expected_size) + " bytes.");
    if (!written) {
        ::unlink(reserved->part.c_str());
        return std::unexpected(std::move(written.error()));
    }
    // What is published must be on disk: a move deletes the original next.
    if (::fsync(reserved->fd.get()) != 0 || ::close(reserved->fd.release()) != 0) return std::unexpected(save_failure(errno));
    auto published = publish(folder, name, *reserved);
    if (!published) {
        ::unlink(reserved->part.c_str());
        return std::unexpected(std::move(published.error()));
    }
    return RelayCopy{std::move(*published), *written};
}

}  // namespace fl::finder

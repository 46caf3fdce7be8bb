/*
 * Keeps the registered domains as one JSON array in a folder and logs the calls made on them, one
 * JSON line each, so that several processes can share a registry. A method that changes or signals
 * builds its log entry first; run_call then takes the folder's lock, runs the method's own step,
 * appends the entry, lets go of the lock and answers the completion on the caller's thread.
 * domains() and has_manager() take no lock and leave no log line. A folder that could not be
 * determined is kept as an error and handed to the completions.
 */
#include "fileprovider/local_registry.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "platform/errors.hpp"
#include "platform/paths.hpp"
#include "platform/state_file.hpp"
#include "platform/unique_fd.hpp"

namespace fl::fileprovider {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr std::string_view domains_file = "domains.json";
constexpr std::string_view calls_file = "calls.jsonl";
// Stays in the folder after use: if it were deleted, one process could hold a lock on the old file
// while another locks a new file of the same name.
constexpr std::string_view lock_file = ".registry.lock";

// The cause is set inside a sentence, so it should bring no full stop: "short write" gives "Could
// not update the File Provider registry: short write."
Error registry_error(std::string_view cause) {
    return Error::with_description(cocoa_error_domain, static_cast<std::int64_t>(CocoaErrorCode::FileWriteUnknown),
                                   fmt::format("Could not update the File Provider registry: {}.", cause));
}

Error domain_not_found(const Domain& domain) {
    return Error::with_description(file_provider_error_domain,
                                   static_cast<std::int64_t>(FileProviderErrorCode::ProviderDomainNotFound),
                                   fmt::format("The domain \u201c{}\u201d could not be found.", domain.identifier));
}

// Holds the registry's advisory lock for one call, across processes and threads alike (each
// call opens its own descriptor, and flock locks belong to the open file).
class RegistryLock {
public:
    static std::expected<RegistryLock, std::string> take(const fs::path& folder) {
        std::error_code error;
        // The lock file lives in this folder, so the folder has to exist before the open; one that
        // is already there is no error.
        fs::create_directories(folder, error);
        if (error) return std::unexpected(error.message());
        // O_CLOEXEC keeps the descriptor out of programs this process starts, which would
        // otherwise go on holding the lock after this call has closed its own copy. O_NOFOLLOW
        // makes the open fail when the name is a symbolic link.
        platform::UniqueFd fd(::open((folder / lock_file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd) return std::unexpected(platform::errno_text(errno));
        // Blocks until the other holders are done; a wait interrupted by a signal is simply begun
        // again.
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) return std::unexpected(platform::errno_text(errno));
        }
        return RegistryLock(std::move(fd));
    }

private:
    explicit RegistryLock(platform::UniqueFd fd) : fd_(std::move(fd)) {}
    platform::UniqueFd fd_;  // closing it releases the lock
};

std::vector<Domain> read_domains(const fs::path& folder) {
    std::vector<Domain> domains;
    // With exceptions turned off, broken JSON becomes a discarded value, which is no array and so
    // reads as an empty list.
    const auto parsed = nlohmann::json::parse(platform::read_state_file(folder / domains_file), nullptr, false);
    if (!parsed.is_array()) return domains;
    for (const auto& entry : parsed) {
        if (!entry.is_object()) continue;
        const auto identifier = entry.find("identifier");
        const auto name = entry.find("displayName");
        // Only a string identifier makes an entry usable; a display name that is missing or not a
        // string becomes empty. [{"identifier":"a"},{"displayName":"B"}] yields one domain, a,
        // without a name.
        if (identifier == entry.end() || !identifier->is_string()) continue;
        domains.push_back(Domain{identifier->get<std::string>(),
                                 name != entry.end() && name->is_string() ? name->get<std::string>() : std::string()});
    }
    return domains;
}

std::expected<void, std::string> write_domains(const fs::path& folder, const std::vector<Domain>& domains) {
    // Starting from array() saves an empty list as [] where a default value would be written as
    // null.
    ordered_json list = ordered_json::array();
    for (const auto& domain : domains) {
        list.push_back(ordered_json{{"identifier", domain.identifier}, {"displayName", domain.display_name}});
    }
    return platform::write_state_file(folder / domains_file, list.dump());
}

std::expected<void, std::string> append_call(const fs::path& folder, const ordered_json& entry) {
    // The newline belongs to the buffer, so that the text and its line end go out together.
    const std::string line = entry.dump() + "\n";
    platform::UniqueFd fd(
        ::open((folder / calls_file).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return std::unexpected(platform::errno_text(errno));
    // One write per line, so lines of concurrent writers never interleave.
    const auto written = ::write(fd.get(), line.data(), line.size());
    if (written < 0 || static_cast<std::size_t>(written) != line.size()) {
        return std::unexpected(written < 0 ? platform::errno_text(errno) : std::string("short write"));
    }
    return {};
}

ordered_json call_entry(std::string_view call, const Domain& domain) {
    return ordered_json{{"call", call}, {"domain", domain.identifier}};
}

// The identifier alone decides; a different display name still matches.
bool is_registered(const std::vector<Domain>& domains, const Domain& domain) {
    return std::ranges::any_of(domains, [&](const Domain& known) { return known.identifier == domain.identifier; });
}

// The signals change nothing in the registry; they are logged for whoever plays the system's
// part (the extension here, or a test), and fail for a domain that is not registered.
std::optional<Error> require_registered(const fs::path& folder, const Domain& domain) {
    if (is_registered(read_domains(folder), domain)) return std::nullopt;
    return domain_not_found(domain);
}

// Runs one registry call under the lock: change() may edit the domain list and returns the
// call's error; the call is logged whatever its outcome. The completion runs after the lock is
// released.
template <typename Change>
void run_call(const std::expected<fs::path, std::string>& folder, const ordered_json& entry, Change change,
              const Completion& completion) {
    std::optional<Error> outcome;
    // Without a folder or a lock, change is not run and nothing is logged, but the completion
    // still gets the error.
    if (!folder) {
        outcome = registry_error(folder.error());
    } else if (auto lock = RegistryLock::take(*folder); !lock) {
        outcome = registry_error(lock.error());
    } else {
        // The lock lives as long as the if statement, so it covers both the change and its log
        // line and is gone before the completion, which may therefore call the registry again.
        outcome = change(*folder);
        // An error from change wins over one from the log.
        if (auto logged = append_call(*folder, entry); !logged && !outcome) outcome = registry_error(logged.error());
    }
    if (completion) completion(std::move(outcome));
}

}  // namespace

LocalRegistryBackend::LocalRegistryBackend(std::expected<fs::path, std::string> folder) : folder_(std::move(folder)) {}

std::expected<fs::path, std::string> LocalRegistryBackend::default_folder() {
    return platform::application_support_folder("FileProvider");
}

// There is no way to report an error here, so a missing folder looks like an empty registry.
std::vector<Domain> LocalRegistryBackend::domains() const {
    return folder_ ? read_domains(*folder_) : std::vector<Domain>{};
}

void LocalRegistryBackend::add_domain(const Domain& domain, Completion completion) {
    auto entry = call_entry("addDomain", domain);
    entry["displayName"] = domain.display_name;
    // Capturing by reference works because run_call runs the step before it returns.
    run_call(folder_, entry, [&](const fs::path& folder) -> std::optional<Error> {
        auto domains = read_domains(folder);
        // Adding a known domain renames it in place: d1 "Work" followed by d1 "Home" leaves one
        // entry, "Home".
        auto known = std::ranges::find(domains, domain.identifier, &Domain::identifier);
        if (known == domains.end()) domains.push_back(domain);
        else known->display_name = domain.display_name;
        if (auto saved = write_domains(folder, domains); !saved) return registry_error(saved.error());
        return std::nullopt;
    }, completion);
}

void LocalRegistryBackend::remove_domain(const Domain& domain, Completion completion) {
    run_call(folder_, call_entry("removeDomain", domain), [&](const fs::path& folder) -> std::optional<Error> {
        auto domains = read_domains(folder);
        // Zero removed entries means the domain was unknown; the file is then left as it is.
        if (std::erase_if(domains, [&](const Domain& known) { return known.identifier == domain.identifier; }) == 0) {
            return domain_not_found(domain);
        }
        if (auto saved = write_domains(folder, domains); !saved) return registry_error(saved.error());
        return std::nullopt;
    }, completion);
}

bool LocalRegistryBackend::has_manager(const Domain& domain) {
    return folder_ && is_registered(read_domains(*folder_), domain);
}

void LocalRegistryBackend::signal_error_resolved(const Domain& domain, const Error& error, Completion completion) {
    auto entry = call_entry("signalErrorResolved", domain);
    entry["errorDomain"] = error.domain;
    entry["code"] = error.code;
    run_call(folder_, entry, [&](const fs::path& folder) { return require_registered(folder, domain); }, completion);
}

void LocalRegistryBackend::reimport_items_below(const Domain& domain, const ItemIdentifier& item,
                                                Completion completion) {
    auto entry = call_entry("reimportItemsBelowItem", domain);
    entry["item"] = item;
    run_call(folder_, entry, [&](const fs::path& folder) { return require_registered(folder, domain); }, completion);
}

void LocalRegistryBackend::signal_enumerator(const Domain& domain, const ItemIdentifier& container,
                                             Completion completion) {
    auto entry = call_entry("signalEnumerator", domain);
    entry["container"] = container;
    run_call(folder_, entry, [&](const fs::path& folder) { return require_registered(folder, domain); }, completion);
}

// Downloads nothing: success says only that the domain is registered and the request is in the
// log.
void LocalRegistryBackend::request_download(const Domain& domain, const ItemIdentifier& item, Completion completion) {
    auto entry = call_entry("requestDownloadForItemWithIdentifier", domain);
    entry["item"] = item;
    run_call(folder_, entry, [&](const fs::path& folder) { return require_registered(folder, domain); }, completion);
}

}  // namespace fl::fileprovider

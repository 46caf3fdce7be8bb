#pragma once
// The manager backend of this platform: the system's list of domains is a file, and every call
// the system receives is appended to a call log, so the desktop application and end-to-end
// tests see what the library and the extension asked for.
//
//   {folder}/domains.json  JSON array of {"identifier", "displayName"}
//   {folder}/calls.jsonl   one JSON object per call: {"call", "domain", ...}
//
// Calls answer at once. Adding a registered domain updates its display name and succeeds;
// removing, or signalling, an unregistered one fails with NSFileProviderErrorDomain -2013.
// Changes are serialised between processes by an advisory lock on "{folder}/.registry.lock".
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "fileprovider/manager_backend.hpp"

namespace fl::fileprovider {

class LocalRegistryBackend final : public ManagerBackend {
public:
    // folder, or the reason there is none; every call then fails with that reason.
    explicit LocalRegistryBackend(std::expected<std::filesystem::path, std::string> folder);

    // "Library/Application Support/FileProvider" under the home folder.
    static std::expected<std::filesystem::path, std::string> default_folder();

    // The registered domains, in the order they were added.
    std::vector<Domain> domains() const;

    void add_domain(const Domain& domain, Completion completion) override;
    void remove_domain(const Domain& domain, Completion completion) override;
    bool has_manager(const Domain& domain) override;
    void signal_error_resolved(const Domain& domain, const Error& error, Completion completion) override;
    void reimport_items_below(const Domain& domain, const ItemIdentifier& item, Completion completion) override;
    void signal_enumerator(const Domain& domain, const ItemIdentifier& container, Completion completion) override;
    void request_download(const Domain& domain, const ItemIdentifier& item, Completion completion) override;

private:
    std::expected<std::filesystem::path, std::string> folder_;
};

}  // namespace fl::fileprovider

#pragma once
// The File Provider manager: adds and removes domains, and for a domain the system knows,
// tells the system about resolved errors, re-imports and changed containers. Every call returns
// at once; its outcome arrives through the completion (which may be empty when the caller does
// not care).
#include <memory>
#include <optional>

#include "fileprovider/manager_backend.hpp"

namespace fl::fileprovider {

class Manager {
public:
    static void add_domain(const Domain& domain, Completion completion);
    static void remove_domain(const Domain& domain, Completion completion);

    // The manager of domain, or none when the system has no provider for it.
    static std::optional<Manager> for_domain(const Domain& domain);

    const Domain& domain() const { return domain_; }

    void signal_error_resolved(const Error& error, Completion completion) const;
    // Asks the system to read again every item below item (the root container re-imports all).
    void reimport_items_below(const ItemIdentifier& item, Completion completion) const;
    // Asks the system to enumerate container again; the working set container included.
    void signal_enumerator(const ItemIdentifier& container, Completion completion) const;
    // Asks the system to download item's contents from the extension.
    void request_download(const ItemIdentifier& item, Completion completion) const;

private:
    Manager(std::shared_ptr<ManagerBackend> backend, Domain domain);

    std::shared_ptr<ManagerBackend> backend_;
    Domain domain_;
};

}  // namespace fl::fileprovider

#pragma once
// The system side of the File Provider manager. The manager's calls go to the one backend of
// the process: the local registry unless a test or host installs another.
#include <functional>
#include <memory>
#include <optional>

#include "fileprovider/domain.hpp"
#include "fileprovider/error.hpp"
#include "fileprovider/item_identifier.hpp"

namespace fl::fileprovider {

// Called once with the outcome: no error, or the error the system answered. A backend may call
// it on any thread, at once or later, and a backend that never answers never calls it.
using Completion = std::function<void(std::optional<Error>)>;

class ManagerBackend {
public:
    virtual ~ManagerBackend() = default;

    virtual void add_domain(const Domain& domain, Completion completion) = 0;
    virtual void remove_domain(const Domain& domain, Completion completion) = 0;
    // True when the system has a manager for the domain; the instance calls below are made only
    // for such a domain.
    virtual bool has_manager(const Domain& domain) = 0;
    virtual void signal_error_resolved(const Domain& domain, const Error& error, Completion completion) = 0;
    virtual void reimport_items_below(const Domain& domain, const ItemIdentifier& item, Completion completion) = 0;
    virtual void signal_enumerator(const Domain& domain, const ItemIdentifier& container, Completion completion) = 0;
    // Asks the system to download the item's contents: it answers at once whether it accepts,
    // then fetches them from the extension.
    virtual void request_download(const Domain& domain, const ItemIdentifier& item, Completion completion) = 0;
};

// The process's backend. Created on first use as a LocalRegistryBackend over its default folder.
std::shared_ptr<ManagerBackend> manager_backend();

// Installs backend for the rest of the process; nullptr goes back to the default on next use.
// Calls already under way keep the backend they started with.
void set_manager_backend(std::shared_ptr<ManagerBackend> backend);

}  // namespace fl::fileprovider

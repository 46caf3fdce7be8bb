/*
 * Routes domain management to one backend shared by the whole process, guarded by a mutex and
 * created on first use as the local registry. Adding and removing domains look the backend up on
 * each call, while a Manager from for_domain keeps the backend it was made with, even if another
 * is installed later.
 */
#include "fileprovider/manager.hpp"

#include <mutex>
#include <utility>

#include "fileprovider/local_registry.hpp"

namespace fl::fileprovider {
namespace {

std::mutex backend_mutex;
std::shared_ptr<ManagerBackend> installed_backend;

}  // namespace

// Returns a shared pointer of the caller's own, so a backend replaced in the meantime lives until
// the call on it ends.
std::shared_ptr<ManagerBackend> manager_backend() {
    std::lock_guard lock(backend_mutex);
    if (!installed_backend) {
        installed_backend = std::make_shared<LocalRegistryBackend>(LocalRegistryBackend::default_folder());
    }
    return installed_backend;
}

void set_manager_backend(std::shared_ptr<ManagerBackend> backend) {
    std::lock_guard lock(backend_mutex);
    // A null backend makes the next manager_backend() create a fresh registry.
    installed_backend = std::move(backend);
}

void Manager::add_domain(const Domain& domain, Completion completion) {
    manager_backend()->add_domain(domain, std::move(completion));
}

void Manager::remove_domain(const Domain& domain, Completion completion) {
    manager_backend()->remove_domain(domain, std::move(completion));
}

std::optional<Manager> Manager::for_domain(const Domain& domain) {
    // Looked up once, so the backend that was asked is also the one the Manager keeps.
    auto backend = manager_backend();
    if (!backend->has_manager(domain)) return std::nullopt;
    return Manager(std::move(backend), domain);
}

Manager::Manager(std::shared_ptr<ManagerBackend> backend, Domain domain)
    : backend_(std::move(backend)), domain_(std::move(domain)) {}

void Manager::signal_error_resolved(const Error& error, Completion completion) const {
    backend_->signal_error_resolved(domain_, error, std::move(completion));
}

void Manager::reimport_items_below(const ItemIdentifier& item, Completion completion) const {
    backend_->reimport_items_below(domain_, item, std::move(completion));
}

void Manager::signal_enumerator(const ItemIdentifier& container, Completion completion) const {
    backend_->signal_enumerator(domain_, container, std::move(completion));
}

void Manager::request_download(const ItemIdentifier& item, Completion completion) const {
    backend_->request_download(domain_, item, std::move(completion));
}

}  // namespace fl::fileprovider

// The module's one export: the factory the host calls to make the provider of a domain. Each
// provider runs its tasks on a pool the module keeps for the life of the process.
#include "fileprovider/manager_backend.hpp"
#include "fileprovider/replicated_extension.hpp"
#include "provider.hpp"

namespace {

fl::finder_extension::Tasks& module_tasks() {
    static fl::finder_extension::AsioTasks tasks{4};
    return tasks;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::shared_ptr<fl::fileprovider::ReplicatedExtension>*
ferrylane_provider_factory(const fl::fileprovider::Domain* domain,
                           const std::shared_ptr<fl::fileprovider::ManagerBackend>* backend) {
    try {
        if (domain == nullptr) return nullptr;
        if (backend != nullptr && *backend) fl::fileprovider::set_manager_backend(*backend);
        fl::finder_extension::ProviderSetup setup;
        setup.tasks = &module_tasks();
        return new std::shared_ptr<fl::fileprovider::ReplicatedExtension>(
            fl::finder_extension::Provider::create(*domain, std::move(setup)));
    } catch (...) {
        return nullptr;
    }
}

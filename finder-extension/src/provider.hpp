#pragma once
// Provider: the principal class of the extension. It serves one domain, asks the desktop
// application through its one FinderBridge for everything, and turns answers into items. Every
// asynchronous entry point returns a progress of one unit at once and does its work in a task
// of its own that ends the call exactly once.
#include "finder_bridge.hpp"
#include "finder_enumerator.hpp"
#include "fileprovider/domain.hpp"
#include "fileprovider/replicated_extension.hpp"
#include "tasks.hpp"

#include <memory>
#include <optional>

namespace fl::finder_extension {

struct ProviderSetup {
    Tasks* tasks = nullptr;  // outlives the provider and everything it started
    FinderBridgeSetup bridge;
};

class Provider final : public fp::ReplicatedExtension, public std::enable_shared_from_this<Provider> {
public:
    // The provider of domain with its start-up probe already running.
    static std::shared_ptr<Provider> create(fp::Domain domain, ProviderSetup setup);

    void invalidate() override;
    std::shared_ptr<fp::Progress> item_for_identifier(const fp::ItemIdentifier& identifier,
                                                      fp::ItemCompletion completion) override;
    std::shared_ptr<fp::Progress> fetch_contents(const fp::ItemIdentifier& identifier,
                                                 std::optional<fp::ItemVersion> version,
                                                 fp::FetchCompletion completion) override;
    std::shared_ptr<fp::Progress> create_item(fp::ItemTemplate item, fp::ChangedFields fields,
                                              std::optional<std::filesystem::path> contents,
                                              fp::ChangeCompletion completion) override;
    std::shared_ptr<fp::Progress> modify_item(std::shared_ptr<const fp::Item> item, fp::ItemVersion base_version,
                                              fp::ChangedFields fields, std::optional<std::filesystem::path> contents,
                                              fp::ChangeCompletion completion) override;
    std::shared_ptr<fp::Progress> delete_item(const fp::ItemIdentifier& identifier, fp::ItemVersion base_version,
                                              fp::ErrorCompletion completion) override;
    std::expected<std::unique_ptr<fp::Enumerator>, fp::Error> enumerator_for_container(
        const fp::ItemIdentifier& container) override;
    std::shared_ptr<fp::Progress> perform_action(const std::string& action, std::vector<fp::ItemIdentifier> items,
                                                 fp::ErrorCompletion completion) override;

    // Tells the system that not-authenticated and server-unreachable are resolved.
    void signalFinderReady() const;
    // Asks the system to enumerate the container again.
    void signal(const fp::ItemIdentifier& container) const;

    const std::shared_ptr<FinderBridge>& bridge() const { return bridge_; }

private:
    Provider(fp::Domain domain, ProviderSetup setup);
    void probe(int attempt);
    // The common shape: a progress of one unit; the work runs in a task unless the progress was
    // cancelled by then, when cancelled() answers instead.
    template <class Work, class Cancelled>
    std::shared_ptr<fp::Progress> run(Work work, Cancelled cancelled);

    fp::Domain domain_;
    std::shared_ptr<FinderBridge> bridge_;
    Tasks& tasks_;
    std::optional<TaskCancel> pollTask;
};

}  // namespace fl::finder_extension

/*
 * Builds the provider of a domain, starts its background work and answers its simplest calls.
 * create announces readiness once, spawns the probe that repeats the announcement as soon as the
 * bridge yields an anchor, and spawns the poll loop, which holds the provider only weakly. An item
 * lookup runs in a task of its own, while an enumerator is made at once and shares the bridge and
 * the tasks. Both invalidate and the destructor end the loop by cancelling pollTask.
 */
#include "provider.hpp"

#include "fileprovider/group_container.hpp"
#include "fileprovider/manager.hpp"
#include "finder_item.hpp"
#include "provider_run.hpp"

namespace fl::finder_extension {

namespace {

// Twelve attempts with a pause of 500 ms between them: the last comes about 5.5 s after the first,
// plus the time the calls themselves take.
constexpr int kProbeAttempts = 12;
constexpr auto kProbePause = std::chrono::milliseconds{500};

fp::Error unsupported_call() {
    return fp::Error::make(fp::cocoa_error_domain, static_cast<std::int64_t>(fp::CocoaErrorCode::FeatureUnsupported));
}
}  // namespace

// The clock is picked out of setup.bridge before bridge_ moves that setup away; this relies on
// clock_ being declared before bridge_. setup.tasks is dereferenced, so it must not be null.
Provider::Provider(fp::Domain domain, ProviderSetup setup)
    : domain_(std::move(domain)),
      clock_(setup.bridge.clock != nullptr ? *setup.bridge.clock : platform::system_clock()),
      groupContainer_(setup.groupContainer ? std::move(setup.groupContainer) : GroupContainerLookup{
                          fp::security_application_group_container}),
      bridge_(std::make_shared<FinderBridge>(std::move(setup.bridge))), tasks_(*setup.tasks) {}

// A provider dropped without invalidate still stops its poll task, as an enumerator does its
// heartbeat: nothing would ever cancel it otherwise.
Provider::~Provider() { invalidate(); }

std::shared_ptr<Provider> Provider::create(fp::Domain domain, ProviderSetup setup) {
    // The shared_ptr has to own the provider before the tasks below start, because they take
    // shared or weak references to it.
    std::shared_ptr<Provider> provider{new Provider(std::move(domain), std::move(setup))};
    provider->signalFinderReady();
    spawn_owned(provider->tasks_, provider, [](Provider& owner) { owner.probe(1); });
    provider->pollTask.emplace();
    provider->tasks_.spawn([weak = std::weak_ptr<Provider>(provider), &tasks = provider->tasks_,
                            cancel = *provider->pollTask] { poll(weak, tasks, cancel); });
    return provider;
}

void Provider::probe(int attempt) {
    if (bridge_->anchor()) {
        signalFinderReady();
        return;
    }
    if (attempt >= kProbeAttempts) return;
    // The probe keeps its provider for its whole run.
    tasks_.after(kProbePause, [self = shared_from_this(), attempt] { self->probe(attempt + 1); });
}

void Provider::signalFinderReady() const {
    for (const auto code : {fp::FileProviderErrorCode::NotAuthenticated, fp::FileProviderErrorCode::ServerUnreachable}) {
        if (auto manager = fp::Manager::for_domain(domain_)) manager->signal_error_resolved(fp::Error::make(code), {});
    }
}

void Provider::signal(const fp::ItemIdentifier& container) const {
    if (auto manager = fp::Manager::for_domain(domain_)) manager->signal_enumerator(container, {});
}

void Provider::invalidate() {
    if (pollTask) pollTask->cancel();
}

std::shared_ptr<fp::Progress> Provider::item_for_identifier(const fp::ItemIdentifier& identifier,
                                                            fp::ItemCompletion completion) {
    // The work and the cancelled answer both need the completion, so they share it; run calls only
    // one of the two.
    auto shared = std::make_shared<fp::ItemCompletion>(std::move(completion));
    return run(
        [bridge = bridge_, path = finderActionPath(identifier), shared] {
            auto record = bridge->item(path);
            if (!record) return (*shared)(nullptr, finderCocoaError(record.error()));
            (*shared)(std::make_shared<FerryLaneItem>(*record), std::nullopt);
        },
        [shared](fp::Error error) { (*shared)(nullptr, std::move(error)); });
}

std::expected<std::unique_ptr<fp::Enumerator>, fp::Error> Provider::enumerator_for_container(
    const fp::ItemIdentifier& container) {
    if (container == fp::trash_container_item_identifier) return std::unexpected(unsupported_call());
    return std::make_unique<FerryLaneEnumerator>(container, bridge_, tasks_);
}

}  // namespace fl::finder_extension

#include "provider.hpp"

#include "fileprovider/manager.hpp"
#include "finder_item.hpp"

namespace fl::finder_extension {

namespace {

constexpr int kProbeAttempts = 12;
constexpr auto kProbePause = std::chrono::milliseconds{500};

fp::Error unsupported() {
    return fp::Error::make(fp::cocoa_error_domain, static_cast<std::int64_t>(fp::CocoaErrorCode::FeatureUnsupported));
}

fp::Error cancelled_call() { return finderCocoaError(TaskCancelled{}); }

}  // namespace

Provider::Provider(fp::Domain domain, ProviderSetup setup)
    : domain_(std::move(domain)), bridge_(std::make_shared<FinderBridge>(std::move(setup.bridge))), tasks_(*setup.tasks) {}

std::shared_ptr<Provider> Provider::create(fp::Domain domain, ProviderSetup setup) {
    std::shared_ptr<Provider> provider{new Provider(std::move(domain), std::move(setup))};
    provider->signalFinderReady();
    provider->tasks_.spawn([weak = std::weak_ptr<Provider>(provider)] {
        if (auto owner = weak.lock()) owner->probe(1);
    });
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

template <class Work, class Cancelled>
std::shared_ptr<fp::Progress> Provider::run(Work work, Cancelled cancelled) {
    auto progress = std::make_shared<fp::Progress>(1);
    tasks_.spawn([progress, work = std::move(work), cancelled = std::move(cancelled)]() mutable {
        if (progress->is_cancelled()) {
            cancelled(cancelled_call());
            return;
        }
        work();
    });
    return progress;
}

std::shared_ptr<fp::Progress> Provider::item_for_identifier(const fp::ItemIdentifier& identifier,
                                                            fp::ItemCompletion completion) {
    auto shared = std::make_shared<fp::ItemCompletion>(std::move(completion));
    return run(
        [bridge = bridge_, path = finderActionPath(identifier), shared] {
            auto record = bridge->item(path);
            if (!record) return (*shared)(nullptr, finderCocoaError(record.error()));
            (*shared)(std::make_shared<FerryLaneItem>(*record), std::nullopt);
        },
        [shared](fp::Error error) { (*shared)(nullptr, std::move(error)); });
}

std::shared_ptr<fp::Progress> Provider::fetch_contents(const fp::ItemIdentifier&, std::optional<fp::ItemVersion>,
                                                       fp::FetchCompletion completion) {
    auto shared = std::make_shared<fp::FetchCompletion>(std::move(completion));
    const auto answer = [shared](fp::Error error) { (*shared)(std::nullopt, nullptr, std::move(error)); };
    return run([answer] { answer(unsupported()); }, answer);
}

std::shared_ptr<fp::Progress> Provider::create_item(fp::ItemTemplate, fp::ChangedFields,
                                                    std::optional<std::filesystem::path>,
                                                    fp::ChangeCompletion completion) {
    auto shared = std::make_shared<fp::ChangeCompletion>(std::move(completion));
    const auto answer = [shared](fp::Error error) { (*shared)(nullptr, {}, false, std::move(error)); };
    return run([answer] { answer(unsupported()); }, answer);
}

std::shared_ptr<fp::Progress> Provider::modify_item(std::shared_ptr<const fp::Item>, fp::ItemVersion,
                                                    fp::ChangedFields, std::optional<std::filesystem::path>,
                                                    fp::ChangeCompletion completion) {
    auto shared = std::make_shared<fp::ChangeCompletion>(std::move(completion));
    const auto answer = [shared](fp::Error error) { (*shared)(nullptr, {}, false, std::move(error)); };
    return run([answer] { answer(unsupported()); }, answer);
}

std::shared_ptr<fp::Progress> Provider::delete_item(const fp::ItemIdentifier&, fp::ItemVersion,
                                                    fp::ErrorCompletion completion) {
    auto shared = std::make_shared<fp::ErrorCompletion>(std::move(completion));
    const auto answer = [shared](fp::Error error) { (*shared)(std::move(error)); };
    return run([answer] { answer(unsupported()); }, answer);
}

std::shared_ptr<fp::Progress> Provider::perform_action(const std::string&, std::vector<fp::ItemIdentifier>,
                                                       fp::ErrorCompletion completion) {
    auto shared = std::make_shared<fp::ErrorCompletion>(std::move(completion));
    const auto answer = [shared](fp::Error error) { (*shared)(std::move(error)); };
    return run([answer] { answer(unsupported()); }, answer);
}

std::expected<std::unique_ptr<fp::Enumerator>, fp::Error> Provider::enumerator_for_container(
    const fp::ItemIdentifier& container) {
    if (container == fp::trash_container_item_identifier) return std::unexpected(unsupported());
    return std::make_unique<FerryLaneEnumerator>(container, bridge_, tasks_);
}

}  // namespace fl::finder_extension

#pragma once
// A manager backend that is the system side itself: the extension's signals run System's change
// passes, and its download requests are answered as the test scripts them (accepted, rejected,
// or never answered), then fetched at once, later (run_later_fetches) or never. Other calls go
// to the backend it wraps, so the registry's call log still sees them.
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fileprovider/manager_backend.hpp"
#include "fileprovider/system.hpp"

namespace fl::fileprovider {

enum class DownloadAnswer { Accept, Reject, Never };
enum class DownloadFetch { AtOnce, Later, Never };
struct DownloadScript {
    DownloadAnswer answer = DownloadAnswer::Accept;
    DownloadFetch fetch = DownloadFetch::AtOnce;
};

class SystemBackend final : public ManagerBackend {
public:
    SystemBackend(std::shared_ptr<ManagerBackend> inner, std::shared_ptr<System> system);
    ~SystemBackend() override;  // waits for the passes and fetches it started
    SystemBackend(const SystemBackend&) = delete;
    SystemBackend& operator=(const SystemBackend&) = delete;

    // The next download requests get these answers, in order; unscripted ones are accepted and
    // fetched at once.
    void script_download(DownloadScript script);
    // Fetches what was accepted for later; how many.
    std::size_t run_later_fetches();
    // Waits for every pass and fetch started so far.
    void wait();
    // Files fetched and taken over by the system, by item.
    std::map<ItemIdentifier, std::expected<std::filesystem::path, Error>> fetched() const;

    void add_domain(const Domain& domain, Completion completion) override;
    void remove_domain(const Domain& domain, Completion completion) override;
    bool has_manager(const Domain& domain) override;
    void signal_error_resolved(const Domain& domain, const Error& error, Completion completion) override;
    void reimport_items_below(const Domain& domain, const ItemIdentifier& item, Completion completion) override;
    void signal_enumerator(const Domain& domain, const ItemIdentifier& container, Completion completion) override;
    void request_download(const Domain& domain, const ItemIdentifier& item, Completion completion) override;

private:
    void start(std::function<void()> work);
    void fetch(const ItemIdentifier& item);

    std::shared_ptr<ManagerBackend> inner_;
    std::shared_ptr<System> system_;
    mutable std::mutex mutex_;
    std::deque<DownloadScript> scripts_;
    std::vector<ItemIdentifier> later_;
    std::vector<Completion> never_answered_;
    std::map<ItemIdentifier, std::expected<std::filesystem::path, Error>> fetched_;
    std::vector<std::thread> running_;
};

}  // namespace fl::fileprovider

/*
 * Forwards manager calls to an inner backend and, for downloads and enumerator signals, also plays
 * the system's part: it answers the completion itself, then calls into a System object. A queue of
 * scripts decides how each download is answered and when its fetch happens. Scripts, postponed
 * items, fetch results and running threads share one mutex, which is free while the System or a
 * completion runs. Call wait() before reading fetched() when background fetches may still be
 * running.
 */
#include "fileprovider/system_backend.hpp"

namespace fl::fileprovider {

SystemBackend::SystemBackend(std::shared_ptr<ManagerBackend> inner, std::shared_ptr<System> system)
    : inner_(std::move(inner)), system_(std::move(system)) {}

// The threads capture this, so they have to end before the members are destroyed.
SystemBackend::~SystemBackend() { wait(); }

void SystemBackend::start(std::function<void()> work) {
    const std::lock_guard hold{mutex_};
    running_.emplace_back(std::move(work));
}

void SystemBackend::wait() {
    // Work being joined may start more work, so this repeats until a swap finds no threads.
    // Joining happens outside the lock because a running fetch needs the mutex to store its
    // result.
    for (;;) {
        std::vector<std::thread> threads;
        {
            const std::lock_guard hold{mutex_};
            threads.swap(running_);
        }
        if (threads.empty()) return;
        for (auto& thread : threads) thread.join();
    }
}

void SystemBackend::script_download(DownloadScript script) {
    const std::lock_guard hold{mutex_};
    scripts_.push_back(script);
}

void SystemBackend::fetch(const ItemIdentifier& item) {
    auto file = system_->fetch(item);
    const std::lock_guard hold{mutex_};
    // A repeated fetch of the same item replaces the earlier result.
    fetched_.insert_or_assign(item, std::move(file));
}

std::size_t SystemBackend::run_later_fetches() {
    std::vector<ItemIdentifier> items;
    {
        const std::lock_guard hold{mutex_};
        // Swapping empties the list, so a second call returns 0 unless more downloads were
        // postponed. The fetches then run unlocked on the caller's thread, as fetch() takes the
        // mutex itself.
        items.swap(later_);
    }
    for (const auto& item : items) fetch(item);
    return items.size();
}

std::map<ItemIdentifier, std::expected<std::filesystem::path, Error>> SystemBackend::fetched() const {
    const std::lock_guard hold{mutex_};
    return fetched_;
}

void SystemBackend::request_download(const Domain& domain, const ItemIdentifier& item, Completion completion) {
    // The inner backend gets an empty completion, so the script alone decides what the caller
    // hears.
    inner_->request_download(domain, item, {});
    DownloadScript script;
    {
        const std::lock_guard hold{mutex_};
        if (!scripts_.empty()) {
            script = scripts_.front();
            scripts_.pop_front();
        }
    }
    switch (script.answer) {
    case DownloadAnswer::Never: {
        const std::lock_guard hold{mutex_};
        // Stored rather than dropped, which keeps whatever the completion captured alive.
        never_answered_.push_back(std::move(completion));
        return;
    }
    case DownloadAnswer::Reject:
        if (completion) completion(Error::make(FileProviderErrorCode::NoSuchItem));
        return;
    case DownloadAnswer::Accept: break;
    }
    // Acceptance is reported before the fetch starts, so the caller can't take it as a sign that
    // the content has arrived.
    if (completion) completion(std::nullopt);
    if (script.fetch == DownloadFetch::AtOnce) {
        start([this, item] { fetch(item); });
    } else if (script.fetch == DownloadFetch::Later) {
        const std::lock_guard hold{mutex_};
        later_.push_back(item);
    }
}

void SystemBackend::signal_enumerator(const Domain& domain, const ItemIdentifier& container, Completion completion) {
    inner_->signal_enumerator(domain, container, {});
    if (completion) completion(std::nullopt);
    start([this, container] { (void)system_->signal(container); });
}

void SystemBackend::add_domain(const Domain& domain, Completion completion) {
    inner_->add_domain(domain, std::move(completion));
}
void SystemBackend::remove_domain(const Domain& domain, Completion completion) {
    inner_->remove_domain(domain, std::move(completion));
}
bool SystemBackend::has_manager(const Domain& domain) { return inner_->has_manager(domain); }
void SystemBackend::signal_error_resolved(const Domain& domain, const Error& error, Completion completion) {
    inner_->signal_error_resolved(domain, error, std::move(completion));
}
void SystemBackend::reimport_items_below(const Domain& domain, const ItemIdentifier& item, Completion completion) {
    inner_->reimport_items_below(domain, item, std::move(completion));
}

}  // namespace fl::fileprovider

// Files downloaded on demand: the content fetch the system asks for, the download requests the
// pull loop makes for files the desktop application wants on the Mac, and the records that keep
// one path from being requested again while the system is still busy with it.
#include "fileprovider/manager.hpp"
#include "finder_item.hpp"
#include "provider.hpp"

namespace fl::finder_extension {

namespace {

// Used twice: as the time an unanswered request still counts as running, and as the timer that
// opens the gate when the system does not answer.
constexpr auto kAwaitedFor = std::chrono::seconds{60};
constexpr auto kRequestGuard = std::chrono::seconds{3};
// Entries this old are dropped only to keep the map small. It is far longer than the guard of 3 s,
// so forgetting an entry cannot let a repeat through early.
constexpr auto kRequestMemory = std::chrono::seconds{1800};

// Runs its action when it goes out of scope, on every way out of the fetch.
template <class Action>
struct AtExit {
    Action action;
    ~AtExit() { action(); }
};
template <class Action>
AtExit(Action) -> AtExit<Action>;

}  // namespace

// Keeps the waiter for finish, or runs it here when finish came first. The lock is released before
// the waiter runs, so the waiter's own calls do not happen under it. Arm a gate once only: a
// second waiter would replace one still kept.
void DownloadGate::arm(std::function<void()> waiter) {
    std::unique_lock hold{lock};
    if (finished) {
        hold.unlock();
        waiter();
        return;
    }
    continuation = std::move(waiter);
}

void DownloadGate::finish() {
    std::function<void()> waiter;
    {
        const std::lock_guard hold{lock};
        if (finished) return;
        finished = true;
        // Emptying the member frees what the waiter captured as soon as it has run, even though
        // the 60 s timer may hold the gate for longer.
        waiter = std::exchange(continuation, nullptr);
    }
    if (waiter) waiter();
}

bool Provider::claimDownload(const std::string& path) {
    const std::lock_guard hold{lock};
    // Test and claim are one step: of two callers with the same path, only the one whose insert
    // succeeds gets true.
    return inFlight.insert(path).second;
}

void Provider::finishDownload(const std::string& path) {
    const std::lock_guard hold{lock};
    inFlight.erase(path);
}

// True while a fetch is writing the path, however long that takes, or while a request younger than
// 60 s waits for its fetch. A request 59 s old still counts, one 60 s old does not. An expired
// entry stays in the map until a new request overwrites it or a fetch or rejection erases it.
bool Provider::downloadStillRunning(const std::string& path) {
    const std::lock_guard hold{lock};
    if (writing.contains(path)) return true;
    const auto asked = awaitingFetch.find(path);
    return asked != awaitingFetch.end() && clock_.wall_now() - asked->second < kAwaitedFor;
}

void Provider::noteDownloadRequested(const std::string& path) {
    const std::lock_guard hold{lock};
    awaitingFetch[path] = clock_.wall_now();
}

// The path changes from awaited to writing under one lock, so downloadStillRunning cannot catch it
// in neither state.
void Provider::noteDownloadWriting(const std::string& path) {
    const std::lock_guard hold{lock};
    awaitingFetch.erase(path);
    writing.insert(path);
}

void Provider::noteDownloadFinished(const std::string& path) {
    const std::lock_guard hold{lock};
    awaitingFetch.erase(path);
    writing.erase(path);
}

void Provider::noteDownloadRejected(const std::string& path) {
    const std::lock_guard hold{lock};
    awaitingFetch.erase(path);
}

// Grants a request and records its time in one locked step. A refusal leaves the time alone, so
// retries do not prolong the guard: after a grant at 0 s, tries at 1 s and 2 s are refused and one
// at 3 s is granted.
bool Provider::reserveDownloadRequest(const std::string& path) {
    const std::lock_guard hold{lock};
    const auto now = clock_.wall_now();
    std::erase_if(requestedAt, [&](const auto& entry) { return now - entry.second >= kRequestMemory; });
    if (const auto last = requestedAt.find(path); last != requestedAt.end() && now - last->second < kRequestGuard)
        return false;
    requestedAt[path] = now;
    return true;
}

void Provider::requestFile(const std::string& path, std::function<void()> done) {
    if (downloadStillRunning(path)) return done();
    if (!claimDownload(path)) return done();
    if (!reserveDownloadRequest(path)) {
        // No gate exists yet to give the claim back, and without this the path would stay in
        // flight for good.
        finishDownload(path);
        return done();
    }
    // Noted before the request goes out. Otherwise a fetch that started at once could clear the
    // records first, and the late entry would make the path look busy for up to 60 s.
    noteDownloadRequested(path);
    signal(finderParentIdentifier(path));

    auto gate = std::make_shared<DownloadGate>();
    gate->arm([weak = weak_from_this(), path, done = std::move(done)] {
        // The claim needs the provider, but done runs even when the provider is gone, so a task
        // group waiting for it can still end.
        if (auto self = weak.lock()) self->finishDownload(path);
        done();
    });
    // Not cancelled when the gate opens earlier: its late finish does nothing.
    tasks_.after(kAwaitedFor, [gate] { gate->finish(); });
    const auto manager = fp::Manager::for_domain(domain_);
    if (!manager) {
        noteDownloadRejected(path);
        gate->finish();
        return;
    }
    manager->request_download(path, [weak = weak_from_this(), path, gate](std::optional<fp::Error> error) {
        // Only an error clears the awaited entry. After success it stays until the fetch begins or
        // 60 s have passed, which keeps the next pull from asking again.
        if (error) {
            if (auto self = weak.lock()) self->noteDownloadRejected(path);
        }
        gate->finish();
    });
}

std::shared_ptr<fp::Progress> Provider::fetch_contents(const fp::ItemIdentifier& identifier,
                                                       std::optional<fp::ItemVersion>, fp::FetchCompletion completion) {
    auto progress = std::make_shared<fp::Progress>(1);
    // The records say "writing" before anything else, a cancelled fetch included.
    tasks_.spawn([self = shared_from_this(), progress, path = std::string{identifier},
                  completion = std::move(completion)] {
        self->noteDownloadWriting(path);
        // Clears the records on every return below, and only after the completion has been called,
        // so the path counts as writing until the system has its answer.
        const AtExit finished{[&] { self->noteDownloadFinished(path); }};
        if (progress->is_cancelled()) return completion(std::nullopt, nullptr, finderCocoaError(TaskCancelled{}));
        const auto failed = [&](const ProviderFailure& failure) {
            self->bridge_->setPresence(path, "online", "");
            completion(std::nullopt, nullptr, finderCocoaError(failure));
        };
        auto first = self->bridge_->item(path);
        if (!first) return failed(first.error());
        self->bridge_->setPresence(path, "downloading", first->version);
        auto file = self->bridge_->download(path);
        if (!file) return failed(file.error());
        // The item may have changed during the download, so its record is read again. If that
        // second read fails, the file is still delivered, with the first record.
        auto final = self->bridge_->item(path);
        const FinderItemRecord& record = final ? *final : *first;
        self->bridge_->setPresence(path, "downloaded", record.version);
        (void)self->bridge_->ack({path});
        self->signal(finderParentIdentifier(path));
        completion(*file, std::make_shared<FerryLaneItem>(record), std::nullopt);
    });
    return progress;
}

}  // namespace fl::finder_extension

/*
 * Answers listing, change and anchor requests for one container by spawning tasks that call the
 * bridge and report back. These tasks hold State by shared_ptr, so they can finish after the
 * enumerator is gone. State keeps the children last reported, with a process-wide copy in
 * remembered_items from which a later enumerator of the same container starts. A full listing
 * replaces that set, a change answer edits it, and an expired anchor makes relist compare it with
 * a fresh listing to find deletions. The heartbeat runs beside this and shares only the bridge.
 */
#include "finder_enumerator.hpp"

#include "finder_item.hpp"
#include "platform/utf8.hpp"

#include <charconv>

namespace fl::finder_extension {

namespace {

constexpr auto kInterestEvery = std::chrono::seconds{2};

fp::ItemList items_of(const std::vector<FinderItemRecord>& records) {
    fp::ItemList items;
    items.reserve(records.size());
    for (const auto& record : records) items.push_back(std::make_shared<FerryLaneItem>(record));
    return items;
}

// Hands items over a page at a time; an empty folder still gets its one (empty) call.
class PagedItems {
public:
    explicit PagedItems(fp::EnumerationObserver& observer) : observer_(observer) {}
    void add(std::shared_ptr<const fp::Item> item) {
        page_.push_back(std::move(item));
        if (page_.size() == kPage) send();
    }
    // 1200 items go out as 500 and 500 from add and 200 from here. With exactly 500 the page is
    // already empty and sent_ is true, so no second call follows.
    void flush() {
        if (!page_.empty() || !sent_) send();
    }

private:
    static constexpr std::size_t kPage = 500;
    void send() {
        // The exchange leaves page_ empty for the next items while the full page moves to the
        // observer.
        observer_.did_enumerate_items(std::exchange(page_, {}));
        sent_ = true;
    }
    fp::EnumerationObserver& observer_;
    fp::ItemList page_;
    bool sent_ = false;
};

fp::SyncAnchor anchor_of(std::uint64_t number) { return {std::to_string(number)}; }

fp::Error expired_error() { return fp::Error::make(fp::FileProviderErrorCode::SyncAnchorExpired); }

// One beat, which then schedules the next. The wait is set only after touchFolder returns, so a
// slow call delays the next beat instead of overlapping it. Cancelling takes effect at the check
// on the first line, so a beat already scheduled still wakes once and then ends the chain.
void heartbeat(std::shared_ptr<FinderBridge> bridge, std::string path, Tasks& tasks, TaskCancel cancel) {
    if (cancel.cancelled()) return;
    (void)bridge->touchFolder(path, false);
    tasks.after(kInterestEvery, [bridge = std::move(bridge), path = std::move(path), &tasks, cancel]() mutable {
        heartbeat(std::move(bridge), std::move(path), tasks, cancel);
    });
}

}  // namespace

RememberedItems& remembered_items() {
    static RememberedItems shared;
    return shared;
}

// What the enumerator's tasks share with it; they outlive it when the system drops it early.
struct FerryLaneEnumerator::State {
    // Set in the constructor before a task is spawned and not changed afterwards, so tasks read it
    // without a lock.
    fp::ItemIdentifier container;
    std::shared_ptr<FinderBridge> bridge;
    // Tasks of one enumerator run at the same time, so knownItems has a lock of its own; it is
    // never held across a bridge call.
    std::mutex knownLock;
    KnownItems knownItems;

    KnownItems known() {
        const std::lock_guard hold{knownLock};
        return knownItems;
    }
    // Takes memoryLock, and callers run it while not holding knownLock. The two locks are thus
    // never held together, which rules out a deadlock over their order; keep it so when adding
    // callers.
    void storeKnown(const KnownItems& items) {
        auto& shared = remembered_items();
        const std::lock_guard hold{shared.memoryLock};
        shared.rememberedItems[container] = items;
    }
    void replaceKnown(KnownItems fresh) {
        storeKnown(fresh);
        const std::lock_guard hold{knownLock};
        knownItems = std::move(fresh);
    }
    // Adds only direct children of this container: for /Storage/a the record /Storage/a/b counts
    // and /Storage/a/b/c does not. The working set has no folder path, so nothing is remembered
    // for it.
    void remember(const std::vector<FinderItemRecord>& records) {
        const auto folder = finderContainerPath(container);
        if (!folder) return;
        KnownItems snapshot;
        bool added = false;
        {
            const std::lock_guard hold{knownLock};
            for (const auto& record : records)
                if (parent_path_of(record.path) == *folder) added |= knownItems.insert(finderIdentifier(record.path)).second;
            // Copied under the lock so that the shared copy can be written after the lock is
            // released.
            snapshot = knownItems;
        }
        if (added) storeKnown(snapshot);
    }
    // Needs no folder check as remember does, because erasing an identifier that is not in the set
    // changes nothing.
    void forget(const std::vector<std::string>& paths) {
        KnownItems snapshot;
        {
            const std::lock_guard hold{knownLock};
            for (const auto& path : paths) knownItems.erase(finderIdentifier(path));
            snapshot = knownItems;
        }
        storeKnown(snapshot);
    }
    void relist(fp::ChangeObserver& observer, const std::string& folder, const FinderChangesResponse& answer);
};

FerryLaneEnumerator::FerryLaneEnumerator(fp::ItemIdentifier container, std::shared_ptr<FinderBridge> bridge,
                                         Tasks& tasks)
    : state_(std::make_shared<State>()), tasks_(tasks) {
    state_->container = std::move(container);
    state_->bridge = std::move(bridge);
    {
        // Starting from what an earlier enumerator of this container reported lets relist find
        // deletions even if this one has not listed anything yet.
        auto& shared = remembered_items();
        const std::lock_guard hold{shared.memoryLock};
        if (auto found = shared.rememberedItems.find(state_->container); found != shared.rememberedItems.end())
            state_->knownItems = found->second;
    }
    // The working set and the trash have no path, so they get no heartbeat and interest stays
    // empty.
    if (auto path = finderContainerPath(state_->container)) {
        interest.emplace();
        tasks_.spawn([bridge = state_->bridge, path = *path, &tasks = tasks_, cancel = *interest] {
            heartbeat(bridge, path, tasks, cancel);
        });
    }
}

FerryLaneEnumerator::~FerryLaneEnumerator() { invalidate(); }

// Stops only the heartbeat. Listing and change tasks already spawned keep their State and run to
// their end.
void FerryLaneEnumerator::invalidate() {
    if (interest) interest->cancel();
}

// The page argument is not used: each call lists the container from the start, and finishing with
// nullopt says that no further page follows.
void FerryLaneEnumerator::enumerate_items(std::shared_ptr<fp::EnumerationObserver> observer, fp::Page) {
    const auto& container = state_->container;
    // The trash is reported as empty without asking the bridge.
    if (container == fp::trash_container_item_identifier) {
        observer->finish_enumerating_up_to_page(std::nullopt);
        return;
    }
    tasks_.spawn([state = state_, observer = std::move(observer)] {
        if (state->container == fp::working_set_item_identifier) {
            auto listed = state->bridge->workingSet();
            if (listed && !listed->empty()) observer->did_enumerate_items(items_of(*listed));
            observer->finish_enumerating_up_to_page(std::nullopt);
            return;
        }
        // Each record becomes its item as it is read and goes to the observer a page at a time,
        // so a big folder is never held whole; a failure later in the reply still fails it all.
        PagedItems paged{*observer};
        // Collected apart from knownItems and swapped in only after the whole listing succeeded.
        // If it fails halfway, the earlier set stays, although some pages have already reached the
        // observer.
        KnownItems fresh;
        const RecordTaker taker = [&](FinderItemRecord&& record) {
            fresh.insert(finderIdentifier(record.path));
            paged.add(std::make_shared<FerryLaneItem>(record));
        };
        auto listed = state->bridge->listEach(*finderContainerPath(state->container), taker);
        if (!listed) {
            observer->finish_enumerating_with_error(finderCocoaError(listed.error()));
            return;
        }
        // The last partial page has to go out before the finish call, which ends the enumeration.
        paged.flush();
        state->replaceKnown(std::move(fresh));
        observer->finish_enumerating_up_to_page(std::nullopt);
    });
}

void FerryLaneEnumerator::current_sync_anchor(std::function<void(std::optional<fp::SyncAnchor>)> completion) {
    tasks_.spawn([state = state_, completion = std::move(completion)] {
        auto number = state->bridge->anchor();
        completion(number ? anchor_of(*number) : fp::SyncAnchor{"1"});
    });
}

std::uint64_t anchor_number(const fp::SyncAnchor& anchor) {
    const std::string& text = anchor.bytes;
    if (!platform::is_valid_utf8(text)) return 0;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character that is no digit, so "12x" is caught by the end
    // check. An empty text or a number beyond 64 bits sets error.
    if (error != std::errc{} || end != text.data() + text.size()) return 0;
    return number;
}

void FerryLaneEnumerator::enumerate_changes(std::shared_ptr<fp::ChangeObserver> observer, fp::SyncAnchor anchor) {
    const std::uint64_t since = anchor_number(anchor);
    std::optional<std::string> folder;
    // For the working set folder stays empty, and the bridge is asked for changes without a folder
    // to limit them.
    if (state_->container != fp::working_set_item_identifier) folder = finderActionPath(state_->container);
    tasks_.spawn([state = state_, observer = std::move(observer), since, folder = std::move(folder)] {
        auto answer = state->bridge->changes(since, folder);
        if (!answer) {
            observer->finish_enumerating_with_error(finderCocoaError(answer.error()));
            return;
        }
        if (!answer->expired) {
            if (!answer->updated.empty()) {
                observer->did_update_items(items_of(answer->updated));
                state->remember(answer->updated);
            }
            if (!answer->deleted.empty()) {
                std::vector<fp::ItemIdentifier> gone;
                for (const auto& path : answer->deleted) gone.push_back(finderIdentifier(path));
                observer->did_delete_items_with_identifiers(std::move(gone));
                state->forget(answer->deleted);
            }
            observer->finish_enumerating_changes_up_to_sync_anchor(anchor_of(answer->anchor), answer->more);
            return;
        }
        // The working set is no single folder that could be listed again, so the expiry is passed
        // on to the system.
        if (!folder) {
            observer->finish_enumerating_with_error(expired_error());
            return;
        }
        state->relist(*observer, *folder, *answer);
    });
}

void FerryLaneEnumerator::State::relist(fp::ChangeObserver& observer, const std::string& folder,
                                        const FinderChangesResponse& answer) {
    auto listed = bridge->list(folder);
    if (!listed) {
        (void)bridge->touchFolder(folder, true);
        // Without a fresh listing no deletions can be worked out. The system is told that the
        // anchor expired, and the remembered children stay as they were.
        observer.finish_enumerating_with_error(expired_error());
        return;
    }
    KnownItems fresh;
    for (const auto& record : *listed) fresh.insert(finderIdentifier(record.path));
    std::vector<fp::ItemIdentifier> removals;
    // Keeps an identifier from being reported twice when it is both remembered and named in
    // answer.deleted. With a and b known, b and c listed and a in deleted, a is removed once, and
    // b and c go out as updates.
    KnownItems counted;
    const auto consider = [&](const fp::ItemIdentifier& identifier) {
        if (!fresh.contains(identifier) && counted.insert(identifier).second) removals.push_back(identifier);
    };
    for (const auto& identifier : known())
        if (parent_path_of(finderActionPath(identifier)) == folder) consider(identifier);
    for (const auto& path : answer.deleted)
        if (parent_path_of(path) == folder) consider(finderIdentifier(path));
    if (!removals.empty()) observer.did_delete_items_with_identifiers(std::move(removals));
    if (!listed->empty()) observer.did_update_items(items_of(*listed));
    // Replaced only now, because known() above had to give the old children for the comparison.
    replaceKnown(std::move(fresh));
    // The listing already covers the whole folder, so no more changes are announced, whatever
    // answer.more says.
    observer.finish_enumerating_changes_up_to_sync_anchor(anchor_of(answer.anchor), false);
}

}  // namespace fl::finder_extension

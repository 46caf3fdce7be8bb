#pragma once
// FerryLaneEnumerator: one container's listing, changes and sync anchor over the bridge, and,
// for the storage root and folders, a heartbeat that tells the desktop application every 2 s
// that the Finder shows the folder. Sync anchors are the bridge's change-log numbers as
// decimal text. After an expired anchor it lists the folder again and works out the deletions
// from the children it remembers having reported.
#include "finder_bridge.hpp"
#include "fileprovider/enumerator.hpp"
#include "tasks.hpp"

#include <memory>
#include <mutex>
#include <set>

namespace fl::finder_extension {

namespace fp = fl::fileprovider;

using KnownItems = std::set<fp::ItemIdentifier>;

// The children last reported per container, for the life of the process; every read and write
// holds the lock.
struct RememberedItems {
    std::mutex memoryLock;
    std::map<std::string, KnownItems> rememberedItems;
};
RememberedItems& remembered_items();

class FerryLaneEnumerator final : public fp::Enumerator {
public:
    FerryLaneEnumerator(fp::ItemIdentifier container, std::shared_ptr<FinderBridge> bridge, Tasks& tasks);
    // Without invalidate the heartbeat stops here too.
    ~FerryLaneEnumerator() override;
    FerryLaneEnumerator(const FerryLaneEnumerator&) = delete;
    FerryLaneEnumerator& operator=(const FerryLaneEnumerator&) = delete;

    void enumerate_items(std::shared_ptr<fp::EnumerationObserver> observer, fp::Page page) override;
    void enumerate_changes(std::shared_ptr<fp::ChangeObserver> observer, fp::SyncAnchor anchor) override;
    void current_sync_anchor(std::function<void(std::optional<fp::SyncAnchor>)> completion) override;
    void invalidate() override;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::optional<TaskCancel> interest;
    Tasks& tasks_;
};

// The anchor's bytes as an unsigned decimal; anything else is 0.
std::uint64_t anchor_number(const fp::SyncAnchor& anchor);

}  // namespace fl::finder_extension

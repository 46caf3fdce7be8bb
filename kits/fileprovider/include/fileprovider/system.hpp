#pragma once
// One domain's system side, as the File Provider system behaves towards a replicated extension:
// it lists containers into a replica and keeps each container's sync anchor; on a signal of a
// container (or of the working set) it asks for changes until moreComing is false, and lists
// afresh when the anchor has expired (-1002). Lookups and the Finder's operations go to the
// extension's entry points. Every call waits for the extension's completion; a completion that
// comes twice, or not within the time limit, is reported as a failure of the call.
#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fileprovider/replicated_extension.hpp"

namespace fl::fileprovider {

// What the replica holds of an item.
struct ReplicaItem {
    ItemIdentifier identifier;
    ItemIdentifier parent;
    std::string filename;
    bool folder = false;
    std::optional<std::int64_t> size;
};

class System {
public:
    System(std::shared_ptr<ReplicatedExtension> extension,
           std::chrono::milliseconds limit = std::chrono::seconds{70});
    // Invalidates the enumerators it kept.
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Lists container into the replica (replacing its children) and stores its current anchor.
    std::expected<std::vector<ReplicaItem>, Error> list(const ItemIdentifier& container);
    // Runs the container's changes into the replica until no more are coming.
    std::expected<void, Error> signal(const ItemIdentifier& container);
    std::expected<ReplicaItem, Error> stat(const ItemIdentifier& identifier);
    // The fetched contents, moved into a private folder of the system's own.
    std::expected<std::filesystem::path, Error> fetch(const ItemIdentifier& identifier);
    std::expected<ReplicaItem, Error> create(const ItemIdentifier& parent, const std::string& name, bool folder,
                                             std::optional<std::filesystem::path> contents);
    // A rename or move (to parent and name) and, with contents, new contents, as the Finder
    // reports them: only the fields that changed.
    std::expected<ReplicaItem, Error> modify(const ItemIdentifier& identifier, const ItemIdentifier& parent,
                                             const std::string& name, std::optional<std::filesystem::path> contents);
    std::expected<void, Error> remove(const ItemIdentifier& identifier, bool recursive = false);
    std::expected<void, Error> action(const std::string& action, std::vector<ItemIdentifier> items);

    std::vector<ReplicaItem> children(const ItemIdentifier& container) const;
    std::optional<SyncAnchor> anchor(const ItemIdentifier& container) const;
    // Completions that came more than once, over the life of this system.
    int repeated_completions() const { return *repeated_; }

    static ReplicaItem snapshot(const Item& item);

private:
    // The container's enumerator, made on first use and kept, as the system keeps the enumerator
    // of a container it shows.
    std::expected<Enumerator*, Error> enumerator(const ItemIdentifier& container);
    void put(const ItemIdentifier& container, const std::vector<ReplicaItem>& items, bool replace);

    std::shared_ptr<ReplicatedExtension> extension_;
    std::chrono::milliseconds limit_;
    std::shared_ptr<int> repeated_ = std::make_shared<int>(0);
    mutable std::mutex mutex_;
    std::map<ItemIdentifier, std::map<ItemIdentifier, ReplicaItem>> replica_;
    std::map<ItemIdentifier, SyncAnchor> anchors_;
    std::map<ItemIdentifier, std::unique_ptr<Enumerator>> enumerators_;
};

}  // namespace fl::fileprovider

#pragma once
// Enumeration as the File Provider system drives it: it asks an extension's enumerator for the
// items of a container or for the changes since a sync anchor, and the enumerator answers
// through the observer it was handed, ending each request with exactly one finish call.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileprovider/error.hpp"
#include "fileprovider/item.hpp"

namespace fl::fileprovider {

// Opaque bytes the extension hands out and gets back with the next change request.
struct SyncAnchor {
    std::string bytes;
    bool operator==(const SyncAnchor&) const = default;
};

// Where a listing starts; our enumerators list everything as one page.
struct Page {
    std::string bytes;
};

using ItemList = std::vector<std::shared_ptr<const Item>>;

class EnumerationObserver {
public:
    virtual ~EnumerationObserver() = default;
    virtual void did_enumerate_items(ItemList items) = 0;
    virtual void finish_enumerating_up_to_page(std::optional<Page> next_page) = 0;
    virtual void finish_enumerating_with_error(Error error) = 0;
};

class ChangeObserver {
public:
    virtual ~ChangeObserver() = default;
    virtual void did_update_items(ItemList items) = 0;
    virtual void did_delete_items_with_identifiers(std::vector<ItemIdentifier> identifiers) = 0;
    virtual void finish_enumerating_changes_up_to_sync_anchor(SyncAnchor anchor, bool more_coming) = 0;
    virtual void finish_enumerating_with_error(Error error) = 0;
};

class Enumerator {
public:
    virtual ~Enumerator() = default;
    virtual void enumerate_items(std::shared_ptr<EnumerationObserver> observer, Page page) = 0;
    virtual void enumerate_changes(std::shared_ptr<ChangeObserver> observer, SyncAnchor anchor) = 0;
    virtual void current_sync_anchor(std::function<void(std::optional<SyncAnchor>)> completion) = 0;
    virtual void invalidate() = 0;
};

}  // namespace fl::fileprovider

#pragma once
// An item as the File Provider system reads it: identity, type, size, dates, version, what the
// user may do with it, and its upload and download state. Extensions subclass Item; the system
// only reads these properties.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fileprovider/content_type.hpp"
#include "fileprovider/error.hpp"
#include "fileprovider/item_identifier.hpp"

namespace fl::fileprovider {

// The content and metadata versions of an item, as opaque bytes.
struct ItemVersion {
    std::string content_version;
    std::string metadata_version;

    bool operator==(const ItemVersion&) const = default;
};

// What the user may do with an item. Adding sub-items shares writing's flag and enumerating
// contents shares reading's, as on the system.
enum class ItemCapability : std::uint32_t {
    Reading = 1U << 0U,
    Writing = 1U << 1U,
    Reparenting = 1U << 2U,
    Renaming = 1U << 3U,
    Trashing = 1U << 4U,
    Deleting = 1U << 5U,
    Evicting = 1U << 6U,
    ContentEnumerating = Reading,
    AddingSubItems = Writing,
};

struct ItemCapabilities {
    std::uint32_t bits = 0;

    ItemCapabilities& add(ItemCapability capability) {
        bits |= static_cast<std::uint32_t>(capability);
        return *this;
    }
    ItemCapabilities& remove(ItemCapability capability) {
        bits &= ~static_cast<std::uint32_t>(capability);
        return *this;
    }
    bool has(ItemCapability capability) const { return (bits & static_cast<std::uint32_t>(capability)) != 0; }
    bool operator==(const ItemCapabilities&) const = default;
};

enum class ContentPolicy {
    Inherited,
    DownloadLazily,
    DownloadLazilyAndEvictOnRemoteUpdate,
    DownloadEagerlyAndKeepDownloaded,
};

// Microseconds, so that dates far beyond 2262 still have a value.
using Date = std::chrono::sys_time<std::chrono::microseconds>;
using ItemDecoration = std::string;
// Values of an item's user info: the integers and texts our items carry.
using UserInfo = std::map<std::string, std::int64_t>;

class Item {
public:
    virtual ~Item() = default;

    virtual ItemIdentifier item_identifier() const = 0;
    virtual ItemIdentifier parent_item_identifier() const = 0;
    virtual std::string filename() const = 0;
    virtual ContentType content_type() const = 0;
    virtual std::optional<std::int64_t> document_size() const = 0;
    virtual std::optional<Date> content_modification_date() const = 0;
    virtual std::optional<Date> creation_date() const = 0;
    virtual ItemCapabilities capabilities() const = 0;
    virtual bool is_uploading() const = 0;
    virtual bool is_uploaded() const = 0;
    virtual std::optional<Error> uploading_error() const = 0;
    virtual ItemVersion item_version() const = 0;
    virtual ContentPolicy content_policy() const = 0;
    virtual std::optional<std::vector<ItemDecoration>> decorations() const = 0;
    virtual std::optional<UserInfo> user_info() const = 0;
};

}  // namespace fl::fileprovider

#pragma once
// The extension side of a replicated File Provider domain: the calls the system makes on the
// provider object of a domain. Every asynchronous call returns its progress at once and calls
// its completion exactly once, later, from any thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileprovider/content_type.hpp"
#include "fileprovider/domain.hpp"
#include "fileprovider/enumerator.hpp"
#include "fileprovider/item.hpp"
#include "fileprovider/progress.hpp"

namespace fl::fileprovider {

// What the system knows of an item the user made in the Finder.
struct ItemTemplate {
    ItemIdentifier parent_item_identifier;
    std::string filename;
    std::optional<ContentType> content_type;  // a template may come without one
};

// What the system says about a deletion.
struct DeleteOptions {
    bool recursive = false;
};

// Which properties of an item the Finder changed.
enum class ItemField : std::uint32_t {
    Contents = 1U << 0U,
    Filename = 1U << 1U,
    ParentItemIdentifier = 1U << 2U,
    LastUsedDate = 1U << 3U,
    TagData = 1U << 4U,
    FavoriteRank = 1U << 5U,
    CreationDate = 1U << 6U,
    ContentModificationDate = 1U << 7U,
};
struct ChangedFields {
    std::uint32_t bits = 0;
    bool has(ItemField field) const { return (bits & static_cast<std::uint32_t>(field)) != 0; }
};

using ItemCompletion = std::function<void(std::shared_ptr<const Item>, std::optional<Error>)>;
using FetchCompletion =
    std::function<void(std::optional<std::filesystem::path>, std::shared_ptr<const Item>, std::optional<Error>)>;
// The item, the fields still to be synced, whether the system should fetch the contents.
using ChangeCompletion =
    std::function<void(std::shared_ptr<const Item>, ChangedFields, bool should_fetch_content, std::optional<Error>)>;
using ErrorCompletion = std::function<void(std::optional<Error>)>;

class ReplicatedExtension {
public:
    virtual ~ReplicatedExtension() = default;

    virtual void invalidate() = 0;
    virtual std::shared_ptr<Progress> item_for_identifier(const ItemIdentifier& identifier, ItemCompletion completion) = 0;
    virtual std::shared_ptr<Progress> fetch_contents(const ItemIdentifier& identifier, std::optional<ItemVersion> version,
                                                     FetchCompletion completion) = 0;
    virtual std::shared_ptr<Progress> create_item(ItemTemplate item, ChangedFields fields,
                                                  std::optional<std::filesystem::path> contents,
                                                  ChangeCompletion completion) = 0;
    virtual std::shared_ptr<Progress> modify_item(std::shared_ptr<const Item> item, ItemVersion base_version,
                                                  ChangedFields fields, std::optional<std::filesystem::path> contents,
                                                  ChangeCompletion completion) = 0;
    virtual std::shared_ptr<Progress> delete_item(const ItemIdentifier& identifier, ItemVersion base_version,
                                                  DeleteOptions options, ErrorCompletion completion) = 0;
    virtual std::expected<std::unique_ptr<Enumerator>, Error> enumerator_for_container(
        const ItemIdentifier& container) = 0;
    virtual std::shared_ptr<Progress> perform_action(const std::string& action, std::vector<ItemIdentifier> items,
                                                     ErrorCompletion completion) = 0;
};

class ManagerBackend;

// What a loadable extension module exports under kExtensionFactorySymbol: one factory that makes
// the provider of a domain. The module carries its own copy of the kit, so the host hands over
// its manager backend, which the factory installs: one backend per process. The result is a new
// shared pointer the host deletes, or null when the provider could not be made.
inline constexpr const char* kExtensionFactorySymbol = "ferrylane_provider_factory";
using ExtensionFactory = std::shared_ptr<ReplicatedExtension>* (*)(const Domain* domain,
                                                                   const std::shared_ptr<ManagerBackend>* backend);

}  // namespace fl::fileprovider

/*
 * Plays the system's part towards an extension: it turns the extension's asynchronous calls into
 * blocking ones with a time limit and keeps a replica of the containers it has listed. Each
 * request hands over a completion or observer that fills an Awaited, then waits; the outer result
 * tells of a timeout, the inner one is the extension's answer. list() stores a container's items
 * and sync anchor, signal() applies the changes since that anchor, and children() and anchor()
 * read them back. create(), modify() and remove() leave the replica alone. mutex_ guards the
 * replica, anchors and enumerators and is free during waits.
 */
#include "fileprovider/system.hpp"

#include "platform/paths.hpp"
#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <system_error>

namespace fl::fileprovider {

namespace {

// One completion awaited by the system; what comes after the first is counted, not used.
template <class T>
class Awaited {
public:
    explicit Awaited(std::shared_ptr<int> repeated) : state_(std::make_shared<State>()) { state_->repeated = std::move(repeated); }

    void set(T value) const {
        const std::lock_guard hold{state_->mutex};
        if (state_->value) {
            ++*state_->repeated;
            return;
        }
        state_->value = std::move(value);
        state_->ready.notify_all();
    }
    std::expected<T, Error> wait(std::chrono::milliseconds limit) const {
        std::unique_lock hold{state_->mutex};
        // The condition is checked before sleeping, so an extension that completes inside the call
        // itself is not missed.
        if (!state_->ready.wait_for(hold, limit, [&] { return state_->value.has_value(); }))
            return std::unexpected(Error::with_description(cocoa_error_domain, 4101, "The extension never completed the call."));
        // Taken, not copied: a value stays behind only as the mark that the call completed.
        return std::move(*state_->value);
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> value;
        std::shared_ptr<int> repeated;
    };
    // Shared by all copies: the completion keeps its own reference, so an answer that comes after
    // wait() gave up still finds live state and is merely stored.
    std::shared_ptr<State> state_;
};

using Outcome = std::expected<void, Error>;

// Collects the items of one listing, which may arrive in several portions and from different
// threads. They are copied into plain records on arrival, so none of the extension's objects are
// needed afterwards.
class ListObserver final : public EnumerationObserver {
public:
    explicit ListObserver(Awaited<std::expected<std::vector<ReplicaItem>, Error>> done) : done_(std::move(done)) {}
    void did_enumerate_items(ItemList items) override {
        const std::lock_guard hold{mutex_};
        for (const auto& item : items) items_.push_back(System::snapshot(*item));
    }
    void finish_enumerating_up_to_page(std::optional<Page>) override {
        const std::lock_guard hold{mutex_};
        done_.set(std::move(items_));
    }
    void finish_enumerating_with_error(Error error) override { done_.set(std::unexpected(std::move(error))); }

private:
    Awaited<std::expected<std::vector<ReplicaItem>, Error>> done_;
    std::mutex mutex_;
    std::vector<ReplicaItem> items_;
};

// One round of changes. When more is set, the extension has further changes after anchor, and
// signal() asks again from there.
struct ChangeBatch {
    std::vector<ReplicaItem> updated;
    std::vector<ItemIdentifier> deleted;
    SyncAnchor anchor;
    bool more = false;
};

class ChangesObserver final : public ChangeObserver {
public:
    explicit ChangesObserver(Awaited<std::expected<ChangeBatch, Error>> done) : done_(std::move(done)) {}
    void did_update_items(ItemList items) override {
        const std::lock_guard hold{mutex_};
        for (const auto& item : items) batch_.updated.push_back(System::snapshot(*item));
    }
    void did_delete_items_with_identifiers(std::vector<ItemIdentifier> identifiers) override {
        const std::lock_guard hold{mutex_};
        batch_.deleted.insert(batch_.deleted.end(), identifiers.begin(), identifiers.end());
    }
    void finish_enumerating_changes_up_to_sync_anchor(SyncAnchor anchor, bool more) override {
        const std::lock_guard hold{mutex_};
        batch_.anchor = std::move(anchor);
        batch_.more = more;
        // Hands over a copy under the lock, so a portion arriving late cannot alter the batch that
        // is being applied.
        done_.set(batch_);
    }
    void finish_enumerating_with_error(Error error) override { done_.set(std::unexpected(std::move(error))); }

private:
    Awaited<std::expected<ChangeBatch, Error>> done_;
    std::mutex mutex_;
    ChangeBatch batch_;
};

using ItemOutcome = std::expected<ReplicaItem, Error>;

// An error wins even when an item comes with it; neither of the two is turned into an error as
// well, so callers never see a null item.
ItemOutcome item_outcome(const std::shared_ptr<const Item>& item, const std::optional<Error>& error) {
    if (error) return std::unexpected(*error);
    if (!item) return std::unexpected(Error::with_description(cocoa_error_domain, 4101, "The extension gave no item."));
    return System::snapshot(*item);
}

std::unexpected<Error> file_failure(const std::string& why) {
    return std::unexpected(Error::with_description(cocoa_error_domain, 512, why));
}

// A new file, 0600, in the system's private folder.
std::expected<std::filesystem::path, Error> private_file(std::string_view prefix) {
    auto folder = platform::private_temp_folder("ferrylane-system");
    if (!folder) return file_failure(folder.error());
    auto file = platform::create_temp_file(*folder, prefix);
    if (!file) return file_failure(file.error());
    return file->path;
}

// The Finder hands the extension a copy of the user's file that nobody else can read.
std::expected<std::filesystem::path, Error> private_copy(const std::filesystem::path& original) {
    auto copy = private_file("contents-");
    if (!copy) return copy;
    std::ifstream in(original, std::ios::binary);
    // The file already exists with its private mode, and truncating it keeps that mode.
    std::ofstream out(*copy, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    if (!in || !out) return file_failure("Could not copy " + original.string());
    return copy;
}

// The system owns a fetched file from the completion on: it moves it into a folder of its own,
// under a fresh name. Not onto a reserved empty file: a rename that replaces a file makes ext4
// write the whole new file out first (half a second for 1 GiB).
std::expected<std::filesystem::path, Error> take_over(const std::filesystem::path& file) {
    auto folder = platform::private_temp_folder("ferrylane-system");
    if (!folder) return file_failure(folder.error());
    // RENAME_NOREPLACE makes the check for a free name and the move one step. A taken name
    // (EEXIST) leads to another random one, up to 100 times; other errors, such as a file on
    // another filesystem, end the attempt at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = platform::random_hex(8);
        if (!name) return file_failure(name.error());
        const std::filesystem::path target = *folder / ("fetched-" + *name);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno != EEXIST)
            return file_failure("Could not take over " + file.string() + ": " + std::generic_category().message(errno));
    }
    return file_failure("Could not take over " + file.string() + ": no free name");
}

// The item the Finder hands over with a change: where the user put it and under which name.
class ModifiedItem final : public Item {
public:
    ModifiedItem(ItemIdentifier identifier, ItemIdentifier parent, std::string name, bool folder)
        : identifier_(std::move(identifier)), parent_(std::move(parent)), name_(std::move(name)), folder_(folder) {}
    ItemIdentifier item_identifier() const override { return identifier_; }
    ItemIdentifier parent_item_identifier() const override { return parent_; }
    std::string filename() const override { return name_; }
    ContentType content_type() const override { return folder_ ? ContentType::folder() : ContentType::data(); }
    // From here on the values are neutral: the change carries only identifier, parent, name and
    // kind, and the fields passed to modify_item tell the extension which of them to look at.
    std::optional<std::int64_t> document_size() const override { return std::nullopt; }
    std::optional<Date> content_modification_date() const override { return std::nullopt; }
    std::optional<Date> creation_date() const override { return std::nullopt; }
    ItemCapabilities capabilities() const override { return {}; }
    bool is_uploading() const override { return false; }
    bool is_uploaded() const override { return true; }
    std::optional<Error> uploading_error() const override { return std::nullopt; }
    ItemVersion item_version() const override { return {}; }
    ContentPolicy content_policy() const override { return ContentPolicy::Inherited; }
    std::optional<std::vector<ItemDecoration>> decorations() const override { return std::nullopt; }
    std::optional<UserInfo> user_info() const override { return std::nullopt; }

private:
    ItemIdentifier identifier_;
    ItemIdentifier parent_;
    std::string name_;
    bool folder_;
};

}  // namespace

System::System(std::shared_ptr<ReplicatedExtension> extension, std::chrono::milliseconds limit)
    : extension_(std::move(extension)), limit_(limit) {}

// The folder flag comes from equality with ContentType::folder(), not from conforms_to_folder().
ReplicaItem System::snapshot(const Item& item) {
    return {item.item_identifier(), item.parent_item_identifier(), item.filename(),
            item.content_type() == ContentType::folder(), item.document_size()};
}

System::~System() {
    // Tells the extension that its enumerators are no longer used before they are released.
    for (auto& [container, enumerator] : enumerators_) enumerator->invalidate();
}

// Creates a container's enumerator on first use and keeps it until the System goes, so the plain
// pointer stays valid for that long. A failure is not remembered; the next call asks again.
std::expected<Enumerator*, Error> System::enumerator(const ItemIdentifier& container) {
    const std::lock_guard hold{mutex_};
    if (auto found = enumerators_.find(container); found != enumerators_.end()) return found->second.get();
    // Runs with mutex_ held, so two threads cannot make two enumerators for one container. The
    // extension must not call back into this System from here.
    auto made = extension_->enumerator_for_container(container);
    if (!made) return std::unexpected(made.error());
    return (enumerators_[container] = std::move(*made)).get();
}

// With replace, items missing from the new list vanish; without it, the list is merged into what
// is there. Items are keyed by identifier, so of two with the same one the later stays. They are
// filed under the container that was enumerated, whatever parent they name.
void System::put(const ItemIdentifier& container, const std::vector<ReplicaItem>& items, bool replace) {
    const std::lock_guard hold{mutex_};
    auto& children = replica_[container];
    if (replace) children.clear();
    for (const auto& item : items) children[item.identifier] = item;
}

// Returns the container's items and makes them its replica. If the listing fails or times out, the
// previous replica and anchor stay as they were.
std::expected<std::vector<ReplicaItem>, Error> System::list(const ItemIdentifier& container) {
    auto made = enumerator(container);
    if (!made) return std::unexpected(made.error());
    Awaited<std::expected<std::vector<ReplicaItem>, Error>> listed{repeated_};
    (*made)->enumerate_items(std::make_shared<ListObserver>(listed), {});
    auto items = listed.wait(limit_);
    if (items && *items) {
        Awaited<std::optional<SyncAnchor>> anchor{repeated_};
        (*made)->current_sync_anchor([anchor](std::optional<SyncAnchor> a) { anchor.set(std::move(a)); });
        // An anchor that is absent or comes too late does not fail the listing; the stored one is
        // just not updated.
        if (auto current = anchor.wait(limit_); current && *current) {
            const std::lock_guard hold{mutex_};
            anchors_[container] = **current;
        }
        put(container, **items, true);
    }
    if (!items) return std::unexpected(items.error());
    return std::move(*items);
}

// Brings a container up to date by fetching batches until the extension has no more. Each batch is
// applied before the next is requested, so an error halfway keeps what earlier batches brought.
std::expected<void, Error> System::signal(const ItemIdentifier& container) {
    auto made = enumerator(container);
    if (!made) return std::unexpected(made.error());
    for (;;) {
        SyncAnchor from;
        {
            const std::lock_guard hold{mutex_};
            // A container without a stored anchor gets an empty one here, and that is what the
            // extension is asked to start from.
            from = anchors_[container];
        }
        Awaited<std::expected<ChangeBatch, Error>> changed{repeated_};
        (*made)->enumerate_changes(std::make_shared<ChangesObserver>(changed), from);
        auto batch = changed.wait(limit_);
        if (!batch) return std::unexpected(batch.error());
        if (!*batch) {
            // The extension can no longer tell what changed since this anchor, so a full listing
            // takes the place of the changes.
            if (batch->error().is(FileProviderErrorCode::SyncAnchorExpired)) {
                auto relisted = list(container);
                if (!relisted) return std::unexpected(relisted.error());
                return {};
            }
            return std::unexpected(batch->error());
        }
        put(container, (*batch)->updated, false);
        {
            const std::lock_guard hold{mutex_};
            auto& children = replica_[container];
            // Deletions come after the updates, so an item named in both ends up gone. Unknown
            // identifiers are ignored.
            for (const auto& gone : (*batch)->deleted) children.erase(gone);
            // The anchor moves only once its batch is in the replica. If batches up to a1 and a2
            // succeed and the third fails, a2 remains and the next signal() resumes there.
            anchors_[container] = (*batch)->anchor;
        }
        if (!(*batch)->more) return {};
    }
}

// Asks the extension itself and neither reads nor updates the replica.
std::expected<ReplicaItem, Error> System::stat(const ItemIdentifier& identifier) {
    Awaited<ItemOutcome> done{repeated_};
    extension_->item_for_identifier(identifier, [done](auto item, auto error) { done.set(item_outcome(item, error)); });
    auto outcome = done.wait(limit_);
    if (!outcome) return std::unexpected(outcome.error());
    return *outcome;
}

// Returns the path of the fetched file after take_over() has moved it, so the path the extension
// reported is no longer valid.
std::expected<std::filesystem::path, Error> System::fetch(const ItemIdentifier& identifier) {
    Awaited<std::expected<std::filesystem::path, Error>> done{repeated_};
    extension_->fetch_contents(identifier, std::nullopt, [done](auto file, auto, std::optional<Error> error) {
        if (error) return done.set(std::unexpected(*error));
        if (!file) return done.set(std::unexpected(Error::with_description(cocoa_error_domain, 4101, "No file.")));
        done.set(*file);
    });
    auto outcome = done.wait(limit_);
    if (!outcome) return std::unexpected(outcome.error());
    // An error from the extension ends here, since there is no file to take over.
    if (!*outcome) return *outcome;
    return take_over(**outcome);
}

// The extension gets a private copy of the contents, never the caller's own file. The result is
// the item as the extension describes it, which may differ from what was asked for.
std::expected<ReplicaItem, Error> System::create(const ItemIdentifier& parent, const std::string& name, bool folder,
                                                 std::optional<std::filesystem::path> contents) {
    if (contents) {
        auto copy = private_copy(*contents);
        if (!copy) return std::unexpected(copy.error());
        contents = *copy;
    }
    Awaited<ItemOutcome> done{repeated_};
    // Only the text after the last dot counts: "a.tar.gz" is looked up as "gz", which is not in
    // the known list, while "a.jpg" gives public.jpeg.
    const auto dot = name.rfind('.');
    const ContentType type = folder ? ContentType::folder()
                                    : ContentType::from_extension(dot == std::string::npos ? "" : name.substr(dot + 1));
    extension_->create_item({parent, name, type}, {}, contents,
                            [done](auto item, ChangedFields, bool, auto error) { done.set(item_outcome(item, error)); });
    auto outcome = done.wait(limit_);
    if (!outcome) return std::unexpected(outcome.error());
    return *outcome;
}

std::expected<ReplicaItem, Error> System::modify(const ItemIdentifier& identifier, const ItemIdentifier& parent,
                                                 const std::string& name, std::optional<std::filesystem::path> contents) {
    // The current item shows what really changes and whether it is a folder. An unknown item fails
    // here, before anything is copied.
    auto old = stat(identifier);
    if (!old) return std::unexpected(old.error());
    // Each difference adds its bit: renaming a.txt to b.txt in the same parent sets only Filename,
    // while moving it as well adds ParentItemIdentifier. Contents counts as changed whenever a
    // file is given, without comparing it.
    std::uint32_t fields = 0;
    if (name != old->filename) fields |= static_cast<std::uint32_t>(ItemField::Filename);
    if (parent != old->parent) fields |= static_cast<std::uint32_t>(ItemField::ParentItemIdentifier);
    if (contents) {
        auto copy = private_copy(*contents);
        if (!copy) return std::unexpected(copy.error());
        contents = *copy;
        fields |= static_cast<std::uint32_t>(ItemField::Contents);
    }
    // Nothing the Finder tracks changed: it still reports the touched date.
    if (fields == 0) fields = static_cast<std::uint32_t>(ItemField::ContentModificationDate);
    auto moved = std::make_shared<ModifiedItem>(identifier, parent, name, old->folder);
    Awaited<ItemOutcome> done{repeated_};
    extension_->modify_item(moved, {}, ChangedFields{fields}, contents,
                            [done](auto item, ChangedFields, bool, auto error) { done.set(item_outcome(item, error)); });
    auto outcome = done.wait(limit_);
    if (!outcome) return std::unexpected(outcome.error());
    return *outcome;
}

// Whether a folder that still has children may go is up to the extension, which is told of
// recursive through the options.
std::expected<void, Error> System::remove(const ItemIdentifier& identifier, bool recursive) {
    Awaited<Outcome> done{repeated_};
    extension_->delete_item(identifier, {}, DeleteOptions{recursive}, [done](std::optional<Error> error) {
        done.set(error ? Outcome{std::unexpected(*error)} : Outcome{});
    });
    auto outcome = done.wait(limit_);
    if (!outcome) return std::unexpected(outcome.error());
    return *outcome;
}

std::expected<void, Error> System::action(const std::string& action, std::vector<ItemIdentifier> items) {
    Awaited<Outcome> done{repeated_};
    // The items are passed on as they are, even when the list is empty.
    extension_->perform_action(action, std::move(items), [done](std::optional<Error> error) {
        done.set(error ? Outcome{std::unexpected(*error)} : Outcome{});
    });
    auto outcome = done.wait(limit_);
    if (!outcome) return std::unexpected(outcome.error());
    return *outcome;
}

// Answers from the replica without asking the extension; a container never listed or signalled
// gives an empty list, just like an empty one.
std::vector<ReplicaItem> System::children(const ItemIdentifier& container) const {
    const std::lock_guard hold{mutex_};
    std::vector<ReplicaItem> items;
    if (const auto found = replica_.find(container); found != replica_.end())
        for (const auto& [id, item] : found->second) items.push_back(item);
    return items;
}

// Gives nothing for a container neither listed nor signalled; after a first signal() that failed,
// it can be the empty anchor stored there.
std::optional<SyncAnchor> System::anchor(const ItemIdentifier& container) const {
    const std::lock_guard hold{mutex_};
    if (const auto found = anchors_.find(container); found != anchors_.end()) return found->second;
    return std::nullopt;
}

}  // namespace fl::fileprovider

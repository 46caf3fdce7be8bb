/*
 * Keeps JSON key-value stores in memory and on disk, and serves them to pages through numbered
 * handles. A load command confines the path, finds or creates the one shared store for that file,
 * and returns the number of a new handle. Later commands look the handle up by that number, work
 * on its store, send change events and, with autoSave on, write the file before answering. Each
 * store guards its values with its own mutex, while the plug-in's mutex guards the map of stores.
 */
#include "shell/plugins/store.hpp"

#include "platform/errors.hpp"
#include "platform/state_file.hpp"
#include "platform/unique_fd.hpp"
#include "shell/args.hpp"
#include "shell/shell.hpp"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <iterator>

namespace fl::shell::plugins {
namespace fs = std::filesystem;
namespace {

// What a page's number refers to. Several handles may share one store, but path and auto_save
// belong to the handle: one window can save on each change while another does not.
struct StoreHandle {
    std::shared_ptr<Store> store;
    std::string path;
    bool auto_save = false;
};

// The stored text, or why it could not be read. A missing file and an empty one (what an
// interrupted writer of old leaves) are both plain empty text.
std::expected<std::string, std::string> read_stored(const fs::path& file) {
    std::string text = platform::read_state_file(file);
    if (!text.empty()) return text;
    // An empty answer means missing, empty or unreadable alike: tell them apart.
    platform::UniqueFd fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd) {
        if (errno == ENOENT) return std::string{};
        return std::unexpected(platform::errno_text(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(platform::errno_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string{"not a regular file"});
    // The file has bytes but none were returned, so the read failed. Passing this off as an empty
    // file would let the next save replace its content.
    if (st.st_size > 0) return std::unexpected(std::string{"the read stopped with an error"});
    return std::string{};
}

// Renames file to "<name>.unreadable-<UTC time>" beside it. link() refuses a name that exists,
// so an earlier moved-aside file is never replaced; a clash takes the next counter.
std::expected<fs::path, std::string> move_aside(const fs::path& file, const platform::Clock& clock) {
    const auto now = std::chrono::system_clock::to_time_t(clock.wall_now());
    const std::string base = fmt::format("{}.unreadable-{:%Y%m%dT%H%M%SZ}", file.filename().string(), fmt::gmtime(now));
    // The first try has no counter and the second ends in "-2". After 1000 taken names it gives
    // up, and the file stays in place.
    for (int counter = 1; counter <= 1000; ++counter) {
        const fs::path target = file.parent_path() / (counter == 1 ? base : fmt::format("{}-{}", base, counter));
        if (::link(file.c_str(), target.c_str()) == 0) {
            // The bytes are safe under the new name now; should the old name stay, the next
            // save replaces it.
            ::unlink(file.c_str());
            return target;
        }
        // Only a taken name is worth another try; other errors would come back for each counter.
        if (errno != EEXIST) return std::unexpected(platform::errno_text(errno));
    }
    return std::unexpected(std::string{"too many moved-aside files"});
}

void log_line(const std::string& line) { std::cerr << fmt::format("[store] {}\n", line); }

}  // namespace

// A file that is not a JSON object is moved aside and the store starts from its defaults, so
// the next save writes a sound file and the old bytes stay for whoever wants them. A file that
// cannot be read at all (permissions, I/O) stays where it is and saves are refused: its content
// may well be good, and replacing it would lose the only copy. The same holds when moving aside
// fails. Nothing of the content reaches the log: it may hold a session token.
Store::Loaded Store::load_file() const {
    Loaded loaded;
    const std::string name = file_.filename().string();
    auto text = read_stored(file_);
    if (!text) {
        log_line(fmt::format("{} could not be read ({}); started from the defaults and will not save over it",
                             file_.string(), text.error()));
        loaded.held = fmt::format("{} could not be read ({}), so it is kept as it is", name, text.error());
        return loaded;
    }
    if (text->empty()) return loaded;
    // With exceptions off, broken text gives a discarded value, which is not an object. Broken
    // JSON and valid JSON such as [1] therefore take the same way below.
    auto json = Json::parse(*text, nullptr, false);
    if (json.is_object()) {
        loaded.values = std::move(json);
        return loaded;
    }
    auto moved = move_aside(file_, *clock_);
    if (!moved) {
        log_line(fmt::format("{} is not a JSON object and could not be moved aside ({}); started from the defaults "
                             "and will not save over it",
                             file_.string(), moved.error()));
        loaded.held = fmt::format("{} could not be moved aside ({}), so it is kept as it is", name, moved.error());
        return loaded;
    }
    log_line(fmt::format("{} is not a JSON object; moved it aside to {} and started from the defaults", file_.string(),
                         moved->string()));
    return loaded;
}

// Values start again from the defaults and the file's keys go on top: defaults {a:1, b:2} with a
// file {b:3} give {a:1, b:3}. Changes not yet saved are dropped. The hold is replaced too, so a
// reload that reads the file allows saving again.
void Store::apply(Loaded loaded) {
    std::lock_guard lock(mutex_);
    values_ = defaults_;
    for (auto& [key, value] : loaded.values.items()) values_[key] = std::move(value);
    held_ = std::move(loaded.held);
}

// Defaults that are not an object count as none, since apply() and reset() use them as the whole
// set of values.
Store::Store(fs::path file, Json defaults, const platform::Clock& clock)
    : file_(std::move(file)), defaults_(defaults.is_object() ? std::move(defaults) : Json::object()), clock_(&clock) {
    apply(load_file());
}

void Store::set(const std::string& key, Json value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
}

// Returns a copy, so the caller can use it after the lock is released. A stored null is a value
// here; only an absent key gives nullopt.
std::optional<Json> Store::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool Store::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    return values_.erase(key) > 0;
}

// Leaves no keys at all, not even those with defaults; reset() brings the defaults back.
void Store::clear() {
    std::lock_guard lock(mutex_);
    values_ = Json::object();
}

void Store::reset() {
    std::lock_guard lock(mutex_);
    values_ = defaults_;
}

Json Store::entries() const {
    std::lock_guard lock(mutex_);
    return values_;
}

// The file is read before apply() takes the lock, so other callers do not wait for the disk. The
// result is a success even when the file cannot be read; that shows up as the hold which makes
// save() refuse.
std::expected<void, std::string> Store::reload() {
    apply(load_file());
    return {};
}

std::expected<void, std::string> Store::save() const {
    std::string text;
    {
        // The lock covers only the check of the hold and the making of the text. The write comes
        // after it, so gets and sets go on meanwhile.
        std::lock_guard lock(mutex_);
        if (held_) return std::unexpected(fmt::format("Could not save the store: {}", *held_));
        text = values_.dump();
    }
    auto written = platform::write_state_file(file_, text, platform::FileMode::Private);
    if (!written) return std::unexpected(fmt::format("Could not save the store: {}", written.error()));
    return {};
}

StorePlugin::StorePlugin(std::filesystem::path folder) : folder_(std::move(folder)) {}

// Null stands both for a path that confine() refuses and for a store nobody has loaded; nothing is
// created here.
std::shared_ptr<Store> StorePlugin::loaded(const std::string& path) const {
    auto file = confine(path);
    if (!file) return nullptr;
    std::lock_guard lock(mutex_);
    auto it = stores_.find(*file);
    return it == stores_.end() ? nullptr : it->second;
}

// The result is also the key of the map. It is normalised so that "./a.json" and "a.json" lead to
// one store and not to two that overwrite each other's file.
std::expected<std::filesystem::path, std::string> StorePlugin::confine(const std::string& path) const {
    const std::filesystem::path relative(path);
    if (path.empty() || relative.is_absolute() || path.find('\0') != std::string::npos)
        return std::unexpected(fmt::format("store path {} must be a relative file name", path));
    // Whole segments are compared, so "a..b" passes while "x/../y" is refused even though it would
    // end inside the folder.
    for (const auto& part : relative)
        if (part == "..") return std::unexpected(fmt::format("store path {} must stay inside the app data folder", path));
    return (folder_ / relative).lexically_normal();
}

void StorePlugin::load(Invocation& call, Shell& shell) {
    auto path = required_arg<std::string>(call, "path");
    if (!path) return call.responder.fail(path.error());
    auto options = optional_arg<Json>(call, "options");
    if (!options) return call.responder.fail(options.error());
    const Json opts = options->value_or(Json::object());
    auto file = confine(*path);
    if (!file) return call.responder.fail(file.error());
    std::shared_ptr<Store> store;
    {
        // The lock is held while the store is built, so two loads of one path cannot create two
        // objects. Only the first load's defaults count; later ones get the existing store as it
        // is.
        std::lock_guard lock(mutex_);
        auto& slot = stores_[*file];
        if (!slot) slot = std::make_shared<Store>(*file, opts.value("defaults", Json::object()));
        store = slot;
    }
    auto handle = std::make_shared<StoreHandle>(StoreHandle{store, *path, opts.value("autoSave", false)});
    call.responder.ok(shell.resources().add(handle));
}

namespace {

// One per-store operation: the handle it was called on, the call, and the shell for events.
struct StoreCall {
    // These are references to the objects of one handle() call, so a StoreCall must not be kept
    // beyond it.
    StoreHandle& handle;
    Invocation& call;
    Shell& shell;

    Store& store() const { return *handle.store; }
    void announce(const std::string& key, const std::optional<Json>& value) const {
        // A removed key goes out as value null with exists false, which tells it apart from a key
        // whose stored value is null.
        shell.emit("store:change",
                   {{"path", handle.path}, {"key", key}, {"value", value.value_or(nullptr)}, {"exists", value.has_value()}});
    }
    // Answers a change: saved first when the store was loaded with autoSave.
    void changed() const {
        // When the save fails the caller gets the error, but the change stays in memory and has
        // already been announced.
        if (handle.auto_save)
            if (auto saved = store().save(); !saved) return call.responder.fail(saved.error());
        call.responder.ok();
    }
};

void store_set(const StoreCall& c) {
    auto key = required_arg<std::string>(c.call, "key");
    if (!key) return c.call.responder.fail(key.error());
    auto value = required_arg<Json>(c.call, "value");
    if (!value) return c.call.responder.fail(value.error());
    c.store().set(*key, *value);
    c.announce(*key, *value);
    c.changed();
}

// The answer to get is a pair, [value, exists]: [null, true] is a stored null, [null, false] a
// missing key. For has, only the flag is sent.
void store_get(const StoreCall& c, bool only_presence) {
    auto key = required_arg<std::string>(c.call, "key");
    if (!key) return c.call.responder.fail(key.error());
    auto value = c.store().get(*key);
    if (only_presence) return c.call.responder.ok(value.has_value());
    c.call.responder.ok(Json::array({value.value_or(nullptr), value.has_value()}));
}

void store_delete(const StoreCall& c) {
    auto key = required_arg<std::string>(c.call, "key");
    if (!key) return c.call.responder.fail(key.error());
    // Deleting an absent key is no error: it answers false, with no event and no save.
    const bool removed = c.store().remove(*key);
    if (removed) c.announce(*key, std::nullopt);
    // Saves here and not through changed(), because that answers without a value and this call
    // must return the flag.
    if (removed && c.handle.auto_save)
        if (auto saved = c.store().save(); !saved) return c.call.responder.fail(saved.error());
    c.call.responder.ok(removed);
}

// Clear and reset: every key that went or changed is announced.
void store_replace_all(const StoreCall& c, bool to_defaults) {
    // Keys that are gone are announced as removed, then each key now present with its value, even
    // an unchanged one. Resetting {a:1, b:2} to defaults {b:2, c:3} announces a as removed, then b
    // and c.
    const auto before = c.store().entries();
    to_defaults ? c.store().reset() : c.store().clear();
    const auto after = c.store().entries();
    for (const auto& [key, value] : before.items())
        if (!after.contains(key)) c.announce(key, std::nullopt);
    for (const auto& [key, value] : after.items()) c.announce(key, value);
    c.changed();
}

void store_list(const StoreCall& c, std::string_view what) {
    Json out = Json::array();
    // Iterates over a copy, so the store is not locked while the answer is built.
    const Json all = c.store().entries();
    for (const auto& [key, value] : all.items()) {
        if (what == "keys") out.push_back(key);
        else if (what == "values") out.push_back(value);
        else out.push_back(Json::array({key, value}));
    }
    c.call.responder.ok(out);
}

void store_save(const StoreCall& c) {
    auto saved = c.store().save();
    if (!saved) return c.call.responder.fail(saved.error());
    c.call.responder.ok();
}

}  // namespace

bool StorePlugin::handle(Invocation& call, Shell& shell) {
    const std::string_view op = std::string_view(call.command).substr(call.command.find('.') + 1);
    if (op == "load") return load(call, shell), true;
    if (op == "get_store") return get_store(call, shell), true;
    static constexpr std::string_view per_store[] = {"set",  "get",    "has",     "delete", "clear",  "reset",
                                                     "keys", "values", "entries", "length", "reload", "save"};
    // Unknown operations leave here, before a handle number is asked for. The last else below
    // relies on this: a name added to the list without its own branch would be treated as save.
    if (std::find(std::begin(per_store), std::end(per_store), op) == std::end(per_store)) return false;

    auto rid = required_arg<std::uint32_t>(call, "rid");
    if (!rid) return call.responder.fail(rid.error()), true;
    auto handle = shell.resources().get<StoreHandle>(*rid);
    if (!handle) return call.responder.fail("store handle is not loaded"), true;
    const StoreCall c{*handle, call, shell};
    if (op == "set") store_set(c);
    else if (op == "get" || op == "has") store_get(c, op == "has");
    else if (op == "delete") store_delete(c);
    else if (op == "clear" || op == "reset") store_replace_all(c, op == "reset");
    else if (op == "keys" || op == "values" || op == "entries") store_list(c, op);
    else if (op == "length") call.responder.ok(c.store().entries().size());
    else if (op == "reload") (void)c.store().reload(), call.responder.ok();
    else store_save(c);
    return true;
}

// Finds a store that is already loaded and never creates one; null tells the page there is none.
// The new handle has autoSave off, whatever the handle from load was given.
void StorePlugin::get_store(Invocation& call, Shell& shell) {
    auto path = required_arg<std::string>(call, "path");
    if (!path) return call.responder.fail(path.error());
    auto store = loaded(*path);
    if (!store) return call.responder.ok(nullptr);
    call.responder.ok(shell.resources().add(std::make_shared<StoreHandle>(StoreHandle{store, *path, false})));
}

}  // namespace fl::shell::plugins

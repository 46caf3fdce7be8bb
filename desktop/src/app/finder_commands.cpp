/*
 * Answers the commands that list, start, end and edit watched Finder folders while the drive runs.
 * Each command checks its arguments first, then does its work in a body passed to
 * with_bridge_slot, where an empty slot means that no drive is running. A folder is kept when its
 * pin says "keep"; a watch adds a length, a nesting choice and a relay to such a folder. Changes
 * go into the shared bridge state, are saved, and are then announced to Finder, in that order.
 */
#include "app/finder_commands.hpp"

#include "app/finder_drive.hpp"
#include "app/finder_windows.hpp"
#include "bridge/bridge_text.hpp"
#include "bridge/storage_path.hpp"
#include "finder/availability.hpp"
#include "finder/change_log.hpp"
#include "finder/state_files.hpp"
#include "finder/watches.hpp"
#include "shell/args.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>

namespace fl::app {

namespace {

// The failure text of the three commands that need a running drive. The two that only read answer
// with a stopped status or an empty list instead.
constexpr std::string_view not_in_sidebar_text = "Ferry Lane is not in the Finder sidebar.";
// The lengths in seconds that a request may name, from half an hour (1800) to thirty days
// (2592000), with 0 accepted too. A value in between, such as 5400, is refused and not rounded.
constexpr std::array<std::uint64_t, 12> watch_lengths = {0,     1800,  3600,   7200,   14400,   28800,
                                                         43200, 86400, 172800, 604800, 1209600, 2592000};
// How many pending downloads are listed by name; the count next to them covers all of them.
constexpr std::size_t named_downloads = 6;

// The match is exact, so "Copy" or " copy" is no relay mode. Text from a request has to be trimmed
// before it comes here.
bool is_relay_mode(std::string_view relay) { return relay == "copy" || relay == "move"; }

// The part after the last slash: "/Photos/a.jpg" gives "a.jpg", a text without a slash comes back
// whole, and one that ends in a slash gives an empty name. The result is a view into the argument
// and lives no longer than it.
std::string_view file_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// How many pending paths other than the folder itself lie in it: directly, or anywhere below
// for a nested watch.
std::uint32_t pending_in(std::string_view folder, bool nested, const finder::PendingList& pending) {
    std::uint32_t count = 0;
    for (const auto& path : pending) {
        // Skipped before the tests below, so the folder stays out of its own count whatever they
        // would say of a path equal to it.
        if (path == folder) continue;
        // With "/A/x" and "/A/b/y" pending, the folder "/A" counts 2 when nested and 1 when not.
        // The two tests are joined by "or", so a direct child of a nested folder still counts
        // once.
        if (finder::parent_storage_path(path) == folder || (nested && finder::is_under(folder, path))) ++count;
    }
    return count;
}

// A null watch stands for a kept folder that has no watch: it is shown as nested, with zero for
// its length and end and no relay. A relay folder is shown only along with a relay of "copy" or
// "move", so one left over from an earlier choice does not appear.
nlohmann::ordered_json watch_entry(const std::string& path, const finder::WatchSpan* watch,
                                   const finder::PendingList& pending) {
    const bool nested = watch ? watch->nested : true;
    const bool relays = watch && is_relay_mode(watch->relay);
    return {{"path", path},
            {"nested", nested},
            {"seconds", watch ? watch->seconds : 0},
            {"until", watch ? watch->until : 0},
            {"pending", pending_in(path, nested, pending)},
            {"relay", relays ? watch->relay : ""},
            {"relayFolder", relays ? std::string{bridge::trim_unicode(watch->relay_folder)} : ""}};
}

// Has the same three keys as finder_watch_list, so the reader of the answer needs no separate case
// for a stopped drive.
nlohmann::ordered_json empty_watch_list() {
    return {{"watches", nlohmann::ordered_json::array()},
            {"downloads", nlohmann::ordered_json::array()},
            {"downloadCount", 0}};
}

// Takes the overload with an error code, so a path that is missing or cannot be examined gives
// false instead of an exception.
bool names_folder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

template <class T>
std::expected<T, std::string> required(const shell::Invocation& call, std::string_view key) {
    return shell::required_arg<T>(call, key);
}

}  // namespace

// Only the digits before the first dot count. "12.6.1" gives 12 and is unsupported, "14.2" gives
// 14 and is supported. An absent version, "12beta" or a number too large for unsigned is
// unreadable, and unreadable counts as supported, so that a Mac is not turned away for lack of an
// answer.
nlohmann::ordered_json finder_drive_support(const std::optional<std::string>& product_version) {
    const std::string version = product_version.value_or("");
    const std::string_view major = std::string_view{version}.substr(0, version.find('.'));
    unsigned number = 0;
    const auto [end, error] = std::from_chars(major.data(), major.data() + major.size(), number);
    // from_chars stops quietly at the first character that is no digit, so the end has to be
    // compared as well as the error.
    const bool readable = !major.empty() && error == std::errc{} && end == major.data() + major.size();
    return {{"supported", !readable || number >= 13}, {"version", version}};
}

nlohmann::ordered_json finder_watch_list(finder::FinderBridgeState& state) {
    // Works on copies, so the lists are not held while the JSON is built. They are taken one after
    // another and may differ slightly if the drive changes something in between.
    const auto pins = state.pins.copy();
    const auto watches = state.watches.copy();
    const auto pending = state.pending.copy();
    auto list = empty_watch_list();
    // Pins are kept sorted by path, so the entries come out in path order.
    for (const auto& [path, policy] : pins) {
        // The pins decide what is listed: a watch whose folder is not pinned "keep" does not
        // appear, while a kept folder without a watch does.
        if (policy != "keep") continue;
        const auto found = watches.find(path);
        list["watches"].push_back(watch_entry(path, found == watches.end() ? nullptr : &found->second, pending));
    }
    // With nine downloads pending, six names are listed and downloadCount is 9.
    for (const auto& path : pending.front(named_downloads)) list["downloads"].push_back(file_name(path));
    list["downloadCount"] = pending.size();
    return list;
}

std::expected<WatchDurationRequest, std::string> checked_watch_duration(WatchDurationRequest request) {
    if (std::ranges::find(watch_lengths, request.seconds) == watch_lengths.end())
        return std::unexpected("Choose one of the watch lengths.");
    // An absent relay, a blank one and "off" mean the same and all end as "". " move " is trimmed
    // to "move", and any other word is refused.
    const std::string relay{bridge::trim_unicode(request.relay.value_or(""))};
    if (!relay.empty() && relay != "off" && !is_relay_mode(relay))
        return std::unexpected("Choose whether to copy or move new files.");
    if (is_relay_mode(relay)) {
        const std::string folder{bridge::trim_unicode(request.relay_folder.value_or(""))};
        // The leading slash is required because a relative path would be looked up from the
        // process's working directory. The folder is looked up on disk at the time of the request.
        if (folder.empty() || folder.front() != '/' || !names_folder(folder))
            return std::unexpected("Choose a folder on this Mac.");
        request.relay = relay;
        request.relay_folder = folder;
    } else {
        // Both fields hold a value on every successful way out, and set_finder_watch_duration
        // relies on this when it dereferences them without a check.
        request.relay = "";
        request.relay_folder = "";
    }
    auto path = bridge::normalize_storage_path(request.path);
    if (!path) return std::unexpected(path.error());
    request.path = std::move(*path);
    return request;
}

void macos_finder_drive_support(AppContext& app, shell::Invocation& call) {
    call.responder.ok(nlohmann::json(finder_drive_support(app.programs.product_version())));
}

void file_provider_status(AppContext& app, shell::Invocation& call) {
    with_bridge_slot(app, call, [](FinderDrive&, std::optional<RunningBridge>& slot) -> SlotResult {
        return nlohmann::json(to_json(slot ? running_status(slot->port) : stopped_status()));
    });
}

void list_finder_watches(AppContext& app, shell::Invocation& call) {
    with_bridge_slot(app, call, [](FinderDrive&, std::optional<RunningBridge>& slot) -> SlotResult {
        return nlohmann::json(slot ? finder_watch_list(*slot->state) : empty_watch_list());
    });
}

void stop_finder_watch(AppContext& app, shell::Invocation& call) {
    // The path is read and normalised before the slot is asked for, so a bad argument is answered
    // at once and does not wait behind a running start or stop.
    auto raw = required<std::string>(call, "path");
    if (!raw) return call.responder.fail(raw.error());
    auto path = bridge::normalize_storage_path(*raw);
    if (!path) return call.responder.fail(path.error());
    with_bridge_slot(app, call, [path = std::move(*path)](FinderDrive&, std::optional<RunningBridge>& slot) -> SlotResult {
        if (!slot) return std::unexpected(std::string{not_in_sidebar_text});
        auto& state = *slot->state;
        // The pin is set to "lazy", not erased, and is added if the path had none.
        // finder_watch_list then passes the folder over, as its policy is no longer "keep".
        state.pins.with([&](finder::Pins& pins) { pins[path] = "lazy"; });
        finder::remove_watch(state, path);
        finder::save_pins(state);
        finder::record_change(state, path, finder::Change::Updated);
        finder::notify_finder_change(state, path);
        return nullptr;
    });
}

void set_finder_watch_duration(AppContext& app, shell::Invocation& call) {
    WatchDurationRequest request;
    auto path = required<std::string>(call, "path");
    if (!path) return call.responder.fail(path.error());
    auto seconds = required<std::uint64_t>(call, "seconds");
    if (!seconds) return call.responder.fail(seconds.error());
    auto nested = required<bool>(call, "nested");
    if (!nested) return call.responder.fail(nested.error());
    auto relay = shell::optional_arg<std::string>(call, "relay");
    if (!relay) return call.responder.fail(relay.error());
    auto relay_folder = shell::optional_arg<std::string>(call, "relayFolder");
    if (!relay_folder) return call.responder.fail(relay_folder.error());
    auto checked = checked_watch_duration({*path, *seconds, *nested, *relay, *relay_folder});
    if (!checked) return call.responder.fail(checked.error());
    with_bridge_slot(app, call, [request = std::move(*checked)](FinderDrive& drive,
                                                                std::optional<RunningBridge>& slot) -> SlotResult {
        if (!slot) return std::unexpected(std::string{not_in_sidebar_text});
        auto& state = *slot->state;
        // Pinning comes with the watch: without "keep" the folder would be missing from
        // finder_watch_list, even with a watch set on it.
        state.pins.with([&](finder::Pins& pins) { pins[request.path] = "keep"; });
        finder::save_pins(state);
        finder::set_watch(state, request.path,
                          {request.seconds, request.nested, *request.relay, *request.relay_folder});
        finder::record_change(state, request.path, finder::Change::Updated);
        finder::mark_changed(state, request.path);
        // The parent is marked too, unless the path is its own parent, which would mark the same
        // folder twice. One signal after both marks covers the pair.
        if (const auto parent = finder::parent_storage_path(request.path); parent != request.path)
            finder::mark_changed(state, parent);
        finder::signal_working_set(drive.helper_places);
        return nullptr;
    });
}

void open_finder_watch_settings(AppContext& app, shell::Invocation& call) {
    auto raw = required<std::string>(call, "path");
    if (!raw) return call.responder.fail(raw.error());
    auto path = bridge::normalize_storage_path(*raw);
    if (!path) return call.responder.fail(path.error());
    with_bridge_slot(app, call, [&app, path = std::move(*path)](FinderDrive&,
                                                                std::optional<RunningBridge>& slot) -> SlotResult {
        if (!slot) return std::unexpected(std::string{not_in_sidebar_text});
        finder::WatchSetupTask task;
        task.path = path;
        // The watch is copied out while the map is held, since the iterator must not be used after
        // that. A folder without a watch opens the window with the task's default values.
        slot->state->watches.with([&](const finder::Watches& watches) {
            if (const auto found = watches.find(path); found != watches.end())
                task = {path, found->second.seconds, found->second.nested, found->second.relay, found->second.relay_folder};
        });
        // Success means that the window was handed to the UI thread, not that it is open yet.
        if (auto posted = post_watch_setup(app, std::move(task)); !posted) return std::unexpected(posted.error());
        return nullptr;
    });
}

}  // namespace fl::app

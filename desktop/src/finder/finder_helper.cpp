/*
 * Finds the Finder domain library on disk, loads it and calls its C entries by name. Adding and
 * removing the domain share one path: candidate places, first existing file, load, call, then an
 * error text if the code is not 0. The working-set signal takes its own route, since it is called
 * often: it is throttled, keeps the resolved entry and reports no failure.
 */
#include "finder/finder_helper.hpp"

#include "bridge/bridge_text.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdint>
#include <system_error>

namespace fl::finder {

namespace fs = std::filesystem;

namespace {

using Entry = std::int32_t (*)();
using LastError = const char* (*)();

constexpr std::string_view add_entry = "fl_finder_add_domain";
constexpr std::string_view missing_library_text =
    "This copy of Ferry Lane Desktop does not include the Finder drive. Install the built Mac app and turn it on in "
    "Settings.";

// The library's own text after a failure, or none when it offers none.
std::optional<std::string> library_last_error(void* handle) {
    // The text entry is optional: if it is absent or returns null, the caller falls back to a
    // message built from the code. The text is returned as a string of our own, independent of the
    // library's buffer.
    const auto last_error = reinterpret_cast<LastError>(::dlsym(handle, "fl_finder_last_error"));
    if (last_error == nullptr) return std::nullopt;
    const char* text = last_error();
    if (text == nullptr) return std::nullopt;
    return bridge::lossy_utf8(text);
}

std::string fallback_text(std::string_view entry, std::int32_t code) {
    // Any entry other than the add entry reads as "remove"; code 5 from the add entry gives
    // "Finder could not add Ferry Lane (5).".
    const std::string_view verb = entry == add_entry ? "add" : "remove";
    return fmt::format("Finder could not {} Ferry Lane ({}).", verb, code);
}

}  // namespace

std::string_view finder_helper_file_name() {
#ifdef __APPLE__
    return "libFerryLaneFinder.dylib";
#else
    return "libFerryLaneFinder.so";
#endif
}

FinderHelperPlaces running_program_places() {
    FinderHelperPlaces places;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // Both places stay empty when the link cannot be read, which leaves no candidates and so
    // counts as having no library.
    if (error || !executable.has_parent_path()) return places;
    places.executable_folder = executable.parent_path();
    // The ".." is kept as written: a program in /opt/x/bin gives
    // /opt/x/bin/../share/ferrylane-desktop.
    places.resource_folder = executable.parent_path() / ".." / "share" / "ferrylane-desktop";
    return places;
}

std::vector<fs::path> finder_helper_candidates(const FinderHelperPlaces& places) {
    const fs::path name{finder_helper_file_name()};
    std::vector<fs::path> candidates;
    if (places.resource_folder) {
        const fs::path& resources = *places.resource_folder;
        candidates.push_back(resources / name);
        candidates.push_back(resources / "macos" / name);
        candidates.push_back(resources / "resources" / "macos" / name);
    }
    if (places.executable_folder) candidates.push_back(*places.executable_folder / name);
    return candidates;
}

std::optional<fs::path> first_finder_helper(const FinderHelperPlaces& places) {
    for (auto& candidate : finder_helper_candidates(places)) {
        std::error_code error;
        // The error_code form keeps an unreadable candidate from throwing; it is passed over and
        // the next one is tried.
        if (fs::exists(fs::status(candidate, error)) && !error) return candidate;
    }
    return std::nullopt;
}

std::expected<void, std::string> call_finder_helper(const fs::path& library, std::string_view entry_name) {
    const std::string& path = library.native();
    // dlopen reads up to the first NUL, so a path with one inside would name a different file from
    // the one asked for.
    if (path.find('\0') != std::string::npos) return std::unexpected("Invalid Finder helper path");
    // Never closed: the library keeps work queued on its own threads and the main queue.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        if (why == nullptr || *why == '\0') return std::unexpected("Could not load the Finder helper.");
        return std::unexpected(bridge::lossy_utf8(why));
    }
    // A string_view need not end in NUL, hence the temporary string, which lives until dlsym has
    // returned.
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, std::string{entry_name}.c_str()));
    if (entry == nullptr) return std::unexpected("The Finder helper is missing a required entry.");
    const std::int32_t code = entry();
    if (code == 0) return {};
    // Asked straight after the failed call, before any other entry could replace the library's
    // last error.
    if (auto text = library_last_error(handle)) return std::unexpected(std::move(*text));
    return std::unexpected(fallback_text(entry_name, code));
}

std::expected<void, std::string> add_finder_domain(const FinderHelperPlaces& places) {
    const auto library = first_finder_helper(places);
    if (!library) return std::unexpected(std::string{missing_library_text});
    return call_finder_helper(*library, add_entry);
}

std::expected<void, std::string> remove_finder_domain(const FinderHelperPlaces& places) {
    const auto library = first_finder_helper(places);
    // Success, unlike in add_finder_domain, so turning the drive off works in a copy without the
    // library.
    if (!library) return {};
    return call_finder_helper(*library, "fl_finder_remove_domain");
}

void WorkingSetSignal::signal(const FinderHelperPlaces& places) {
    const std::int64_t wall = clock_.unix_seconds();
    const std::uint64_t now = wall < 0 ? 0 : static_cast<std::uint64_t>(wall);
    const std::uint64_t last = last_second_.load();
    // If the wall clock is set back, the difference counts as 0 and signals are dropped until the
    // clock is 2 seconds past the stored time. With 100 stored, 101 is refused and 102 goes
    // through.
    const std::uint64_t since = now > last ? now - last : 0;
    if (since < 2) return;
    last_second_.store(now);
    const auto library = first_finder_helper(places);
    if (!library) return;
    // Reached only once a library file exists, so earlier attempts without one do not use up the
    // single resolution. A failed load does use it up: entry_ then stays null and later signals do
    // nothing.
    std::call_once(resolve_once_, [this, &library] {
        void* handle = ::dlopen(library->c_str(), RTLD_NOW);
        if (handle == nullptr) return;
        entry_ = reinterpret_cast<Entry>(::dlsym(handle, "fl_finder_signal_working_set"));
        // Closed only when the entry is absent; otherwise the handle stays open, because entry_
        // points into the loaded library.
        if (entry_ == nullptr) ::dlclose(handle);
    });
    if (entry_ != nullptr) (void)entry_();
}

WorkingSetSignal& working_set_signal() {
    // A function-local static is built on first use, once even with several threads, so all
    // callers share one throttle.
    static WorkingSetSignal signal{platform::system_clock()};
    return signal;
}

}  // namespace fl::finder

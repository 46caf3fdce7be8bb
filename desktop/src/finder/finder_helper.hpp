#pragma once
// The binding of the Finder domain library: finds libFerryLaneFinder, loads it at run time and
// calls its C entries. A copy of the application without the library still runs; only the
// Finder drive cannot be turned on. Loaded libraries are never unloaded.
//
// The domain calls block their caller for as long as the library waits for Finder (up to 30 s):
// run them on the blocking pool, never on an io thread.
#include "platform/clock.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fl::finder {

// "libFerryLaneFinder.dylib" on macOS, "libFerryLaneFinder.so" here.
std::string_view finder_helper_file_name();

// Where the library may be: the application's resource folder (none when it cannot be told)
// and the folder of the running executable (none when its path cannot be read).
struct FinderHelperPlaces {
    std::optional<std::filesystem::path> resource_folder;
    std::optional<std::filesystem::path> executable_folder;
};

// The running program's places: the folder of /proc/self/exe, and "../share/ferrylane-desktop"
// beside it as the resource folder.
FinderHelperPlaces running_program_places();

// In order: resource folder, resource/macos, resource/resources/macos, executable folder, each
// joined with the file name; the first three only with a resource folder, the last only with an
// executable folder.
std::vector<std::filesystem::path> finder_helper_candidates(const FinderHelperPlaces& places);

// The first candidate the file system has metadata for (links followed), or none.
std::optional<std::filesystem::path> first_finder_helper(const FinderHelperPlaces& places);

// Loads the library (RTLD_NOW), resolves the entry (int32_t(void)) and calls it; 0 is success.
// Errors: "Invalid Finder helper path", dlerror's text or "Could not load the Finder helper.",
// "The Finder helper is missing a required entry.", the library's last error, else
// "Finder could not add Ferry Lane ({code})." / "Finder could not remove Ferry Lane ({code}).".
std::expected<void, std::string> call_finder_helper(const std::filesystem::path& library, std::string_view entry);

// fl_finder_add_domain of the first candidate; without one, "This copy of Ferry Lane Desktop
// does not include the Finder drive. Install the built Mac app and turn it on in Settings.".
std::expected<void, std::string> add_finder_domain(const FinderHelperPlaces& places);

// fl_finder_remove_domain of the first candidate; without one there is nothing to remove.
std::expected<void, std::string> remove_finder_domain(const FinderHelperPlaces& places);

// The throttled request that Finder re-read its working set: at most one call of
// fl_finder_signal_working_set every 2 wall-clock seconds (whole seconds), the time stamped
// before anything else so a failed attempt uses up the 2 seconds too. The library and its entry
// are resolved on the first attempt that finds a library and never again; without them signals
// are dropped. The process has one (working_set_signal()); tests make their own.
class WorkingSetSignal {
public:
    explicit WorkingSetSignal(const platform::Clock& clock) : clock_(clock) {}
    void signal(const FinderHelperPlaces& places);

private:
    using Entry = std::int32_t (*)();
    const platform::Clock& clock_;
    std::atomic<std::uint64_t> last_second_{0};
    std::once_flag resolve_once_;
    Entry entry_ = nullptr;
};

// The process's signal on the system clock.
WorkingSetSignal& working_set_signal();

inline void signal_working_set(const FinderHelperPlaces& places) { working_set_signal().signal(places); }

}  // namespace fl::finder

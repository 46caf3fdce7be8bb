// Our save and load of the two largest state files against the JSON library doing the same
// work with a document: dump + the same atomic write, read + parse. Medians of alternating
// rounds, printed with their ratio.
#include "finder/state_codec.hpp"
#include "finder/state_files.hpp"
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "platform/state_file.hpp"
#include "../lib/figure.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace fl::finder;

// The state needs an event sink; this one discards what it gets, so delivering events adds nothing
// to the save times.
class NoEvents final : public fl::platform::EventSink {
public:
    void emit_all(std::string_view, const nlohmann::json&) override {}
    void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
};

// Takes its own copy to sort; callers that are done with their times move them in. The list must
// not be empty.
double median_of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double elapsed_ms(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Our work and the peer's in alternating rounds, who goes first changing every round, so a
// moment of load on the shared machine hits both alike; the median of each side.
std::pair<double, double> medians_ms(int runs, const std::function<void()>& ours, const std::function<void()>& peer) {
    // With 15 runs ours goes first in the eight even rounds and the peer in the seven odd ones.
    // Each side still ends up with 15 times, and its median is the eighth smallest.
    std::vector<double> ours_times, peer_times;
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            ours_times.push_back(elapsed_ms(ours));
            peer_times.push_back(elapsed_ms(peer));
        } else {
            peer_times.push_back(elapsed_ms(peer));
            ours_times.push_back(elapsed_ms(ours));
        }
    }
    return {median_of(std::move(ours_times)), median_of(std::move(peer_times))};
}

// Builds entries that depend only on the index, so every run works on the same data. Entry 251
// becomes event-0001/IMG_000251.jpg, since 250 photos share an event, and its version ends in
// 10287 (1000 + 251 * 37). Every third entry, starting with 0, is uploading.
PresenceMap presence_data(int entries) {
    PresenceMap presence;
    for (int i = 0; i < entries; ++i) {
        const std::string path = fmt::format("/Storage/Photos/2024/event-{:04}/IMG_{:06}.jpg", i / 250, i);
        presence[path] =
            PresenceEntry{i % 3 == 0 ? "uploading" : "downloaded", fmt::format("1700000000:{}", 1000 + i * 37),
                          1'700'000'000u + static_cast<std::uint64_t>(i)};
    }
    return presence;
}

PathSet folder_data(int folders) {
    PathSet paths;
    // The job number is the running index, so no two paths are equal and the set holds exactly the
    // requested number. 20,000 folders spread over 400 clients give 50 jobs each; folder 401 is
    // client-001/job-00401.
    for (int i = 0; i < folders; ++i) paths.insert(fmt::format("/Storage/Clients/client-{:03}/job-{:05}", i % 400, i));
    return paths;
}

// Holds the same three fields per path as the presence map. It is built once before any timing, so
// the peer's save covers only the dump and the write.
nlohmann::json presence_document(const PresenceMap& presence) {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [path, e] : presence) doc[path] = {{"at", e.at}, {"state", e.state}, {"version", e.version}};
    return doc;
}

// One side's median times in milliseconds.
struct Figures {
    double save, load;
};

void report(std::string_view title, const Figures& ours, const Figures& peer) {
    const auto line = [&](std::string_view what, double a, double b) {
        fl::bench::figure(fmt::format("{}: {}", title, what), "ms", a, "nlohmann::json", b, fl::bench::Better::Lower);
    };
    line("save", ours.save, peer.save);
    line("load", ours.load, peer.load);
    // The sum of the two medians, not the median of rounds that save and load together.
    line("save+load", ours.save + ours.load, peer.save + peer.load);
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "fl-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path folder = pattern;
    const fs::path peer_folder = folder / "peer";
    constexpr int runs = 15;

    NoEvents events;
    fl::platform::FakeClock clock;
    LoadedState loaded;
    loaded.presence = presence_data(100'000);
    loaded.listing_full = folder_data(20'000);
    // The state keeps its files in the "ours" subfolder and the peer writes to "peer", so neither
    // side overwrites the other's file of the same name.
    const auto state =
        make_finder_bridge_state(FinderApp{events, folder, {}}, clock,
                                 FinderBridgeState::Options{"", folder / "ours", std::nullopt, loaded, nullptr});

    const nlohmann::json presence_doc = presence_document(loaded.presence);
    // The set of paths converts to a JSON array of strings.
    const nlohmann::json folders_doc = loaded.listing_full;

    // Adds up the sizes of the results and is read at the end, so the loads and encodings have a
    // visible use and cannot be optimised away.
    std::size_t sink = 0;
    // Each figure pair: (ours save, peer save), (ours load, peer load).
    const auto measured = [&](const std::function<void()>& ours_save, const std::function<void()>& peer_save,
                              const std::function<void()>& ours_load, const std::function<void()>& peer_load) {
        // All save rounds finish before the first load round, so the loads find files already
        // written. The medians come back paired by operation, and the next lines regroup them by
        // side: {os, ol} for ours and {ps, pl} for the peer.
        const auto [os, ps] = medians_ms(runs, ours_save, peer_save);
        const auto [ol, pl] = medians_ms(runs, ours_load, peer_load);
        return std::pair{Figures{os, ol}, Figures{ps, pl}};
    };
    const auto [ours_presence, peer_presence] = measured(
        [&] { save_presence(*state); },
        [&] { (void)fl::platform::write_state_file(peer_folder / "presence.json", presence_doc.dump()); },
        [&] { sink += load_presence(folder / "ours").size(); },
        [&] { sink += nlohmann::json::parse(fl::platform::read_state_file(peer_folder / "presence.json")).size(); });

    // The listing files skip unchanged saves; each run here changes one folder so that every
    // save writes, as the listing merge does when something arrived.
    int flip = 0;
    // Adds the folder on even calls and removes it on odd ones, so the set differs from the last
    // saved one each time. After 15 saves the last call, with flip at 14, has added it: our file
    // ends with 20,001 folders while the peer's document keeps 20,000.
    const auto touch = [&] {
        state->listing_full.with([&](PathSet& paths) {
            if (flip++ % 2 == 0)
                paths.insert("/Storage/zz");
            else
                paths.erase("/Storage/zz");
        });
    };
    // The touch runs inside our timed save, so its small cost is part of our figure.
    const auto [ours_folders, peer_folders] = measured(
        [&] { touch(), save_listing_full(*state); },
        [&] { (void)fl::platform::write_state_file(peer_folder / "listing-full.json", folders_doc.dump()); },
        [&] { sink += load_listing_full(folder / "ours").size(); },
        [&] { sink += nlohmann::json::parse(fl::platform::read_state_file(peer_folder / "listing-full.json")).size(); });

    // The same work without the disk: text only.
    const std::string presence_text = *encode_presence(loaded.presence);
    // Both sides decode the same text, the one our encoder produced, so the load figures compare
    // parsers on identical input.
    const auto [ours_presence_text, peer_presence_text] = measured(
        [&] { sink += encode_presence(loaded.presence)->size(); }, [&] { sink += presence_doc.dump().size(); },
        [&] { sink += decode_presence(presence_text).size(); },
        [&] { sink += nlohmann::json::parse(presence_text).size(); });

    // The size shown is that of our file in units of 1,000,000 bytes, so it has to be read before
    // the folder is removed.
    report(fmt::format("presence.json, 100,000 entries ({:.1f} MB)",
                       static_cast<double>(fs::file_size(folder / "ours" / "presence.json")) / 1e6),
           ours_presence, peer_presence);
    report("presence.json in memory (text only)", ours_presence_text, peer_presence_text);
    report(fmt::format("listing-full.json, 20,000 folders ({:.1f} MB)",
                       static_cast<double>(fs::file_size(folder / "ours" / "listing-full.json")) / 1e6),
           ours_folders, peer_folders);
    if (sink == 0) fmt::print("(nothing loaded)\n");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}

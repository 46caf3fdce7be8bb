// Our save and load of the two largest state files against the JSON library doing the same
// work with a document: dump + the same atomic write, read + parse. Medians of repeated runs,
// printed with their ratio.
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

class NoEvents final : public fl::platform::EventSink {
public:
    void emit_all(std::string_view, const nlohmann::json&) override {}
    void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
};

double median_ms(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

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
    for (int i = 0; i < folders; ++i) paths.insert(fmt::format("/Storage/Clients/client-{:03}/job-{:05}", i % 400, i));
    return paths;
}

nlohmann::json presence_document(const PresenceMap& presence) {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [path, e] : presence) doc[path] = {{"at", e.at}, {"state", e.state}, {"version", e.version}};
    return doc;
}

struct Figures {
    double save, load;
};

void report(std::string_view title, const Figures& ours, const Figures& peer) {
    const auto line = [&](std::string_view what, double a, double b) {
        fl::bench::figure(fmt::format("{}: {}", title, what), "ms", a, "nlohmann::json", b, fl::bench::Better::Lower);
    };
    line("save", ours.save, peer.save);
    line("load", ours.load, peer.load);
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
    const auto state =
        make_finder_bridge_state(FinderApp{events, folder, {}}, clock,
                                 FinderBridgeState::Options{"", folder / "ours", std::nullopt, loaded, nullptr});

    const nlohmann::json presence_doc = presence_document(loaded.presence);
    const nlohmann::json folders_doc = loaded.listing_full;

    std::size_t sink = 0;
    const Figures ours_presence{median_ms(runs, [&] { save_presence(*state); }),
                                median_ms(runs, [&] { sink += load_presence(folder / "ours").size(); })};
    const Figures peer_presence{
        median_ms(runs,
                  [&] { (void)fl::platform::write_state_file(peer_folder / "presence.json", presence_doc.dump()); }),
        median_ms(runs, [&] {
            sink += nlohmann::json::parse(fl::platform::read_state_file(peer_folder / "presence.json")).size();
        })};

    // The listing files skip unchanged saves; each run here changes one folder so that every
    // save writes, as the listing merge does when something arrived.
    int flip = 0;
    const auto touch = [&] {
        state->listing_full.with([&](PathSet& paths) {
            if (flip++ % 2 == 0)
                paths.insert("/Storage/zz");
            else
                paths.erase("/Storage/zz");
        });
    };
    const Figures ours_folders{median_ms(runs, [&] { touch(), save_listing_full(*state); }),
                               median_ms(runs, [&] { sink += load_listing_full(folder / "ours").size(); })};
    const Figures peer_folders{
        median_ms(runs,
                  [&] { (void)fl::platform::write_state_file(peer_folder / "listing-full.json", folders_doc.dump()); }),
        median_ms(runs, [&] {
            sink += nlohmann::json::parse(fl::platform::read_state_file(peer_folder / "listing-full.json")).size();
        })};

    // The same work without the disk: text only.
    const std::string presence_text = *encode_presence(loaded.presence);
    const Figures ours_presence_text{median_ms(runs, [&] { sink += encode_presence(loaded.presence)->size(); }),
                                     median_ms(runs, [&] { sink += decode_presence(presence_text).size(); })};
    const Figures peer_presence_text{median_ms(runs, [&] { sink += presence_doc.dump().size(); }),
                                     median_ms(runs, [&] { sink += nlohmann::json::parse(presence_text).size(); })};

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

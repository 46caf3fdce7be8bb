// A process killed while it saves state files in a loop leaves each file holding one complete
// save, the one before or a later one, never a torn or empty file.
#include "finder/state_codec.hpp"
#include "finder/state_files.hpp"

#include "finder_fixture.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

namespace fl::finder {
namespace {

// Generation g of each file; every key carries g, so a file tells which save it holds.
std::string prefix(std::uint64_t g) { return "/Storage/g" + std::to_string(g); }

Pins pins_of(std::uint64_t g) {
    Pins pins;
    for (std::uint64_t i = 0; i <= g % 7; ++i) pins[prefix(g) + "/p" + std::to_string(i)] = "keep";
    return pins;
}

PresenceMap presence_of_generation(std::uint64_t g) {
    PresenceMap presence;
    for (int i = 0; i < 2000; ++i)
        presence[prefix(g) + "/f" + std::to_string(i)] = {"downloaded", std::to_string(g), g};
    return presence;
}

Listings listings_of(std::uint64_t g) {
    FolderListing listing;
    for (int i = 0; i < 2000; ++i)
        listing[prefix(g) + "/f" + std::to_string(i)] = std::to_string(g) + ":" + std::to_string(i);
    return {{prefix(g), std::move(listing)}};
}

PathSet keep_local_of(std::uint64_t g) {
    PathSet paths;
    for (int i = 0; i < 500; ++i) paths.insert(prefix(g) + "/k" + std::to_string(i));
    return paths;
}

// The generation named by the first path in a file's text, when it names one.
std::optional<std::uint64_t> generation_in(std::string_view bytes) {
    const auto at = bytes.find("/Storage/g");
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t g = 0;
    bool any = false;
    for (std::size_t i = at + 10; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
        g = g * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
        any = true;
    }
    return any ? std::optional{g} : std::nullopt;
}

class CrashTest : public testing::FinderStateTest {
protected:
    void save_generation(std::uint64_t g) {
        state->pins.set(pins_of(g));
        save_pins(*state);
        state->presence.set(presence_of_generation(g));
        save_presence(*state);
        state->listings.set(listings_of(g));
        save_listings(*state);
        state->keep_local.set(keep_local_of(g));
        save_keep_local(*state);
    }

    // Each file is exactly the text of one whole generation, not older than it held before.
    void expect_whole_files(std::map<std::string_view, std::uint64_t>& held) {
        struct File {
            std::string_view name;
            std::optional<std::string> (*expected)(std::uint64_t);
        };
        const File files[] = {
            {pins_file, [](std::uint64_t g) { return encode_pins(pins_of(g)); }},
            {presence_file, [](std::uint64_t g) { return encode_presence(presence_of_generation(g)); }},
            {listings_file, [](std::uint64_t g) { return encode_listings(listings_of(g)); }},
            {keep_local_file, [](std::uint64_t g) { return encode_path_array(keep_local_of(g)); }},
        };
        for (const File& f : files) {
            const std::string bytes = file(f.name);
            const auto g = generation_in(bytes);
            ASSERT_TRUE(g) << f.name << " holds " << bytes.size() << " bytes without a generation";
            ASSERT_GE(*g, held[f.name]) << f.name << " went back to an older save";
            ASSERT_EQ(bytes, f.expected(*g)) << f.name << " is not one whole save";
            held[f.name] = *g;
        }
    }
};

TEST_F(CrashTest, KilledWriterLeavesWholeFiles) {
    save_generation(1);
    std::map<std::string_view, std::uint64_t> held;
    std::mt19937 random{12345};
    std::uniform_int_distribution<int> pause_us{0, 20'000};
    std::uint64_t next = 2;
    for (int round = 0; round < 25; ++round) {
        const std::uint64_t first = next;
        next += 1'000'000;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (std::uint64_t g = first;; ++g) save_generation(g);
        }
        std::this_thread::sleep_for(std::chrono::microseconds{pause_us(random)});
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        expect_whole_files(held);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace fl::finder

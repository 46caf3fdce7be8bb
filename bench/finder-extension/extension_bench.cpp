// Lists one folder through the provider into System, as the Finder would, once per round, and
// prints each round's wall time in microseconds, then the process's peak resident size in KiB
// and what it was before the first round (the libraries and the pool, not the enumeration).
// Usage: extension_bench CONNECTION_JSON FOLDER ROUNDS
#include "fileprovider/system.hpp"
#include "provider.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CONNECTION_JSON FOLDER ROUNDS\n", argv[0]);
        return 2;
    }
    namespace fe = fl::finder_extension;
    fe::AsioTasks tasks{4};
    rusage idle{};
    ::getrusage(RUSAGE_SELF, &idle);
    const int rounds = std::stoi(argv[3]);
    for (int round = 0; round < rounds; ++round) {
        auto provider = fe::Provider::create(
            {"bench", "Bench"}, {&tasks, fe::FinderBridgeSetup{&fl::platform::system_clock(), {argv[1]}, {}}});
        fl::fileprovider::System system{provider};
        const auto start = std::chrono::steady_clock::now();
        const auto listed = system.list(argv[2]);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        if (!listed) {
            std::fprintf(stderr, "%s\n", listed.error().description.c_str());
            return 1;
        }
        std::printf("%lld %zu\n", static_cast<long long>(took.count()), listed->size());
        provider->invalidate();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak %ld idle %ld\n", usage.ru_maxrss, idle.ru_maxrss);
    return 0;
}

// Opens one file of the drive through the provider, as the Finder does when a file that is only
// online is opened: System's fetch with every request it makes (the lookups, the presence
// reports, the download and the acknowledgement). Prints the wall time in microseconds, the
// bytes of the fetched file, the process's peak resident size and what it was before the fetch,
// both in KiB. The fetched file is removed.
// Usage: open_bench CONNECTION_JSON PATH
#include "fileprovider/system.hpp"
#include "provider.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CONNECTION_JSON PATH\n", argv[0]);
        return 2;
    }
    namespace fe = fl::finder_extension;
    fe::AsioTasks tasks{4};
    auto provider = fe::Provider::create({"bench", "Bench"},
                                         {&tasks, fe::FinderBridgeSetup{&fl::platform::system_clock(), {argv[1]}, {}}});
    fl::fileprovider::System system{provider, std::chrono::minutes{30}};
    rusage idle{};
    ::getrusage(RUSAGE_SELF, &idle);
    const auto start = std::chrono::steady_clock::now();
    const auto fetched = system.fetch(argv[2]);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    provider->invalidate();
    if (!fetched) {
        std::fprintf(stderr, "%s\n", fetched.error().description.c_str());
        return 1;
    }
    std::error_code ignored;
    const auto bytes = std::filesystem::file_size(*fetched, ignored);
    std::filesystem::remove(*fetched, ignored);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld %llu %ld %ld\n", static_cast<long long>(took.count()), static_cast<unsigned long long>(bytes),
                usage.ru_maxrss, idle.ru_maxrss);
    return 0;
}

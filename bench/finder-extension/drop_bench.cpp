// Drops one file into the Finder drive's root through the provider, as the Finder hands over a
// new file, and prints the wall time of the call until its completion in microseconds and
// whether the answered item is uploading (handed over through the staging folder).
// Usage: drop_bench CONNECTION_JSON FILE NAME
#include "provider.hpp"

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CONNECTION_JSON FILE NAME\n", argv[0]);
        return 2;
    }
    namespace fe = fl::finder_extension;
    namespace fp = fl::fileprovider;
    fe::AsioTasks tasks{4};
    auto provider = fe::Provider::create({"bench", "Bench"},
                                         {&tasks, fe::FinderBridgeSetup{&fl::platform::system_clock(), {argv[1]}, {}}});
    std::promise<std::string> answered;
    const auto start = std::chrono::steady_clock::now();
    provider->create_item({std::string{fp::root_container_item_identifier}, argv[3], fp::ContentType::data()}, {},
                          std::filesystem::path{argv[2]},
                          [&](std::shared_ptr<const fp::Item> item, fp::ChangedFields, bool, std::optional<fp::Error> error) {
                              if (error) return answered.set_value("error " + error->description);
                              answered.set_value(item->is_uploading() ? "uploading" : "uploaded");
                          });
    const std::string outcome = answered.get_future().get();
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    provider->invalidate();
    std::printf("%lld %s\n", static_cast<long long>(took.count()), outcome.c_str());
    return outcome.starts_with("error") ? 1 : 0;
}

// Runs the Finder bridge with its route table on 127.0.0.1, port 0, over a drive state signed
// in to the test service, and prints the port and the bearer token on one line. The service's
// HTTPS port and the account's credential (app token and storage API key alike) are the two
// arguments. Ends when standard input closes.
#include "bridge/bridge_threads.hpp"
#include "bridge/bridge_token.hpp"
#include "bridge/routes/bridge_router.hpp"
#include "finder/bridge_state.hpp"
#include "platform/clock.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

class NoEvents final : public fl::platform::EventSink {
public:
    void emit_all(std::string_view, const nlohmann::json&) override {}
    void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SERVICE_HTTPS_PORT CREDENTIAL\n", argv[0]);
        return 2;
    }
    const std::string port{argv[1]};
    const std::string credential{argv[2]};
    fl::storage::StorageSession session;
    session.server_url = "https://storage.ferrylane.localhost:" + port;
    session.api_key = credential;
    session.app_token = credential;
    session.username = "bench";
    session.app_api_base = "https://app.ferrylane.localhost:" + port;

    auto token = fl::bridge::new_bridge_token();
    if (!token) {
        std::fprintf(stderr, "%s\n", token.error().c_str());
        return 1;
    }
    NoEvents events;
    const auto support = std::filesystem::temp_directory_path() / ("fl-routes-bench-" + *token).substr(0, 40);
    auto state = fl::finder::make_finder_bridge_state(
        fl::finder::FinderApp{events, {}, {}}, fl::platform::system_clock(),
        fl::finder::FinderBridgeState::Options{*token, support, session, {}, nullptr});

    asio::io_context io;
    auto acceptor = fl::bridge::bind_bridge_listener(io);
    if (!acceptor) {
        std::fprintf(stderr, "%s\n", acceptor.error().c_str());
        return 1;
    }
    std::printf("%u %s\n", static_cast<unsigned>(acceptor->local_endpoint().port()), token->c_str());
    std::fflush(stdout);

    auto routes = std::make_shared<const fl::bridge::BridgeRoutes>(fl::bridge::finder_bridge_routes(state));
    fl::platform::StopSender stop;
    fl::bridge::BridgeThreads server(std::move(*acceptor), routes, stop.receiver(), {}, 2);
    while (std::getchar() != EOF) {
    }
    stop.request_stop();
    server.join();
    std::error_code ignored;
    std::filesystem::remove_all(support, ignored);
    return 0;
}

#pragma once
// The local test service (testkit/service) as C++ tests see it: its ports, https URLs of its
// hosts, and the admin calls that script replies and read the journal. Tests that use it are
// registered with fl_test(... NEEDS_SERVICE). Tests run at the same time share one service, so
// each keeps to credentials and names of its own (unique_name).
#include "net/http_client.hpp"
#include "platform/temp_file.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace fl::testing {

inline constexpr std::string_view kApiHost = "app.ferrylane.localhost";
inline constexpr std::string_view kStorageHost = "storage.ferrylane.localhost";
inline constexpr std::string_view kUploadHost = "upload.objects.localhost";
inline constexpr std::string_view kDownloadHost = "f000.objects.localhost";

class TestService {
public:
    static const TestService& get() {
        static const TestService service = load();
        return service;
    }

    int https_port() const { return https_; }
    int http_port() const { return http_; }

    std::string url(std::string_view host, std::string_view path = "") const {
        return "https://" + std::string{host} + ":" + std::to_string(https_) + std::string{path};
    }
    std::string plain_url(std::string_view host, std::string_view path = "") const {
        return "http://" + std::string{host} + ":" + std::to_string(http_) + std::string{path};
    }

    // One admin call; the reply parsed as JSON.
    nlohmann::json admin(std::string method, std::string path, const nlohmann::json& body = nullptr) const {
        auto client = net::HttpClient::create({});
        if (!client) throw std::runtime_error(client.error());
        net::HttpRequest request{std::move(method), "http://127.0.0.1:" + std::to_string(admin_) + path, {}, {}};
        if (!body.is_null()) {
            request.add_header("Content-Type", "application/json");
            request.body = body.dump();
        }
        auto reply = client->send(std::move(request));
        if (!reply) throw std::runtime_error(reply.error().message);
        auto text = reply->read_all();
        if (!text) throw std::runtime_error(text.error().message);
        return nlohmann::json::parse(*text);
    }

    void add_rule(const nlohmann::json& rule) const { admin("POST", "/rules", rule); }

    nlohmann::json journal(std::string_view credential) const {
        return admin("GET", "/journal?credential=" + query_value(credential))["entries"];
    }

    void seed_file(std::string_view credential, std::string_view path, std::string_view text) const {
        admin("POST", "/files", {{"credential", credential}, {"path", path}, {"text", text}});
    }
    void seed_folder(std::string_view credential, std::string_view path) const {
        admin("POST", "/files", {{"credential", credential}, {"path", path}, {"kind", "dir"}});
    }
    // "file", "dir" or none.
    std::optional<std::string> item_kind(std::string_view credential, std::string_view path) const {
        auto found = admin("GET", "/files?credential=" + query_value(credential) + "&path=" + query_value(path));
        if (!found.value("exists", false)) return std::nullopt;
        return found["kind"].get<std::string>();
    }

    // What the storage server answers this credential for a listing of path: {status?,
    // entries? | body? | generate? {files, folders, size}}.
    void script_listing(std::string_view credential, std::string_view path, nlohmann::json listing) const {
        listing["credential"] = credential;
        listing["path"] = path;
        admin("POST", "/listings", listing);
    }
    // Makes the service bearer token an account whose Storage lives in the object store, with
    // these items ({path, text?, kind?: "dir"}).
    void object_account(std::string_view app_token, const nlohmann::json& files = nlohmann::json::array()) const {
        admin("POST", "/object-accounts", {{"credential", app_token}, {"files", files}});
    }

    void set_quota(std::string_view username, nlohmann::json reply) const {
        reply["username"] = username;
        admin("POST", "/quota", reply);
    }

    static std::string query_value(std::string_view text) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string encoded;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
                encoded += c;
            } else {
                encoded += '%';
                encoded += kHex[byte >> 4U];
                encoded += kHex[byte & 15U];
            }
        }
        return encoded;
    }

private:
    static TestService load() {
        const char* state = std::getenv("FL_TEST_SERVICE");
        if (state == nullptr) throw std::runtime_error("FL_TEST_SERVICE is not set: run this test through ctest");
        std::ifstream in(state);
        const auto ports = nlohmann::json::parse(in);
        return TestService{ports["https"].get<int>(), ports["http"].get<int>(), ports["admin"].get<int>()};
    }
    TestService(int https, int http, int admin) : https_(https), http_(http), admin_(admin) {}

    int https_;
    int http_;
    int admin_;
};

// A loopback port that nothing listens on: bound, then closed again.
inline int unreachable_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// An https URL of host on that port.
inline std::string unreachable_url(std::string_view host) {
    return "https://" + std::string{host} + ":" + std::to_string(unreachable_port());
}

// A credential, user or file name no other test uses.
inline std::string unique_name(std::string_view prefix) {
    return std::string{prefix} + "-" + platform::random_hex(8).value_or("0000000000000000");
}

}  // namespace fl::testing

#pragma once
// GET /v1/download over a real bridge, against the test service's object store (an account
// whose files live there, downloaded with tickets) and its storage server. The expected bytes
// are read back from the service's own copy.
#include "route_fixture.hpp"
#include "support/base64_text.hpp"
#include "storage/transfer_board.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <filesystem>
#include <string>

namespace fl::bridge::testing {

class DownloadRouteTest : public RouteTest {
protected:
    void SetUp() override {
        RouteTest::SetUp();
        service.object_account(credential);
    }

    // A generated file of the object-store account, with its size known to the drive or not.
    enum class Known { Yes, No };
    void object_file(const std::string& path, std::uint64_t size, Known known = Known::Yes, int seed = 7) const {
        service.admin("POST", "/object-accounts/file", {{"credential", credential}, {"path", path}, {"size", size}, {"seed", seed}});
        if (known == Known::Yes) state->known_sizes.with([&](auto& sizes) { sizes[path] = size; });
    }
    // The account's own bytes of a Storage path.
    std::string object_bytes(const std::string& path) const {
        const std::string name = "accounts/" + sha1_hex(credential) + "/" + path.substr(std::string{"/Storage/"}.size());
        const auto found = service.admin("GET", "/objects?name=" + fl::testing::TestService::query_value(name));
        return fl::testing::from_base64(found.at("base64").get<std::string>());
    }

    // The download through curl (chunks decoded).
    CurlReply download(const std::string& path, std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments = {"-H", bearer()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return curl(bridge->port(), "/v1/download?path=" + fl::testing::TestService::query_value(path), arguments);
    }
    std::string raw_request(const std::string& path) const {
        return "GET /v1/download?path=" + fl::testing::TestService::query_value(path) + " HTTP/1.1\r\nHost: x\r\n" +
               bearer() + "\r\n\r\n";
    }

    // The object-store GETs of this test, as their Range headers ("" for a whole-file GET).
    std::vector<std::string> object_gets() const {
        std::vector<std::string> ranges;
        for (const auto& entry : journal()) {
            if (entry.value("role", "") != "objects" || entry.value("method", "") != "GET") continue;
            const auto& headers = entry.at("headers");
            ranges.push_back(headers.contains("range") ? headers["range"].get<std::string>() : "");
        }
        return ranges;
    }
    void script_object(const std::string& range, nlohmann::json rule) const {
        if (!rule.contains("times")) rule["times"] = 1;
        rule["credential"] = credential;
        rule["role"] = "objects";
        if (!range.empty()) rule["range"] = range;
        service.add_rule(rule);
    }

    static bool board_holds(std::string_view id) {
        return storage::transfer_board().snapshot({}).dump().find(std::string{id}) != std::string::npos;
    }

    static std::string sha1_hex(std::string_view text) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
        std::string hex;
        for (unsigned i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
        return hex;
    }
};

// A chunked body taken apart: its chunks' lengths and the data; ok is false when the framing
// is broken, a length is not lower-case hex, a chunk is empty or the end marker is missing.
struct Chunked {
    bool ok = false;
    std::vector<std::size_t> lengths;
    std::string data;
};
inline Chunked read_chunked(std::string_view body) {
    Chunked chunked;
    while (true) {
        const auto line_end = body.find("\r\n");
        if (line_end == std::string_view::npos || line_end == 0) return chunked;
        const std::string_view hex = body.substr(0, line_end);
        if (hex.find_first_not_of("0123456789abcdef") != std::string_view::npos || (hex.size() > 1 && hex[0] == '0'))
            return chunked;
        const std::size_t length = std::stoul(std::string{hex}, nullptr, 16);
        body.remove_prefix(line_end + 2);
        if (length == 0) {
            chunked.ok = body == "\r\n";
            return chunked;
        }
        if (body.size() < length + 2 || body.substr(length, 2) != "\r\n") return chunked;
        chunked.lengths.push_back(length);
        chunked.data.append(body.substr(0, length));
        body.remove_prefix(length + 2);
    }
}

}  // namespace fl::bridge::testing

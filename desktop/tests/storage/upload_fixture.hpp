#pragma once
// A Finder drive state on the test service, and the means to run the upload engine against
// it: files of known content in a private folder, the engine on a small multi-threaded io
// context, the stored object read back, the journal of this test's requests.
#include "finder/bridge_state.hpp"
#include "platform/clock.hpp"
#include "storage/storage_upload.hpp"
#include "support/recording_events.hpp"
#include "service_session.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fl::storage {

inline std::string hex_digest(const EVP_MD* md, const std::function<void(EVP_MD_CTX*)>& feed) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, md, nullptr);
    feed(context);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4U];
        hex += kHex[digest[i] & 0x0FU];
    }
    return hex;
}

class UploadEngineTest : public ServiceSessionTest {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "fl-upload-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        pacer = TransferPacer::create(pacer_clock);
        state = finder::make_finder_bridge_state(finder::FinderApp{events, folder, {}}, platform::system_clock(),
                                                 finder::FinderBridgeState::Options{std::string(64, 'a'), folder / "support",
                                                                                    session(), {}, pacer});
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A file of size bytes whose content depends on its name.
    std::filesystem::path make_file(const std::string& name, std::uint64_t size) const {
        const auto path = folder / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::string block(1U << 20U, '\0');
        std::uint32_t x = static_cast<std::uint32_t>(std::hash<std::string>{}(name)) | 1U;
        for (std::uint64_t left = size; left > 0;) {
            for (auto& c : block) {
                x ^= x << 13U;
                x ^= x >> 17U;
                x ^= x << 5U;
                c = static_cast<char>(x & 0xFFU);
            }
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            out.write(block.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
        return path;
    }

    static std::string file_sha256(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return hex_digest(EVP_sha256(), [&](EVP_MD_CTX* context) {
            std::string chunk(1U << 20U, '\0');
            while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
                EVP_DigestUpdate(context, chunk.data(), static_cast<std::size_t>(in.gcount()));
        });
    }

    // The engine on four io threads, as the application runs it.
    std::expected<void, bridge::BridgeError> upload(const std::filesystem::path& file, const std::string& destination,
                                                    std::optional<std::uint64_t> size = std::nullopt,
                                                    QuotaCheck quota = QuotaCheck::Skip) {
        UploadRequest request{destination, file, std::nullopt, size.value_or(std::filesystem::file_size(file)), quota};
        asio::io_context io;
        std::optional<std::expected<void, bridge::BridgeError>> result;
        asio::co_spawn(io, upload_to_storage(state, session(), std::move(request)),
                       [&](std::exception_ptr error, std::expected<void, bridge::BridgeError> outcome) {
                           if (error) std::rethrow_exception(error);
                           result = std::move(outcome);
                       });
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i) threads.emplace_back([&] { io.run(); });
        io.run();
        for (auto& thread : threads) thread.join();
        return *result;
    }

    // This test's requests whose path starts with prefix, oldest first.
    std::vector<nlohmann::json> requests(std::string_view prefix) const {
        std::vector<nlohmann::json> found;
        for (const auto& entry : journal())
            if (entry["path"].get<std::string>().starts_with(prefix)) found.push_back(entry);
        return found;
    }

    // Where the test service keeps this account's objects: under the hash of the credential.
    std::string object_key(std::string_view destination) const {
        const std::string owner = hex_digest(EVP_sha1(), [&](EVP_MD_CTX* context) {
            EVP_DigestUpdate(context, credential.data(), credential.size());
        }).substr(0, 12);
        return owner + std::string{destination};
    }

    // The SHA-256 of the object as the download URL serves it; empty when it is not there.
    std::string stored_sha256(std::string_view destination) const {
        auto client = net::HttpClient::create({});
        net::HttpRequest request{"GET", service.url(testing::kDownloadHost, "/file/bucket/" + object_key(destination)), {}, {}};
        request.add_header("Authorization", "download");
        auto reply = client->send(std::move(request));
        if (!reply || reply->status() != 200) return {};
        std::string hex = hex_digest(EVP_sha256(), [&](EVP_MD_CTX* context) {
            (void)reply->read_into([&](std::span<const char> chunk) -> std::expected<void, std::string> {
                EVP_DigestUpdate(context, chunk.data(), chunk.size());
                return {};
            });
        });
        return hex;
    }

    nlohmann::json upload_stats() const { return service.admin("GET", "/uploads?credential=" + credential); }

    std::string destination(std::string_view name) const { return "/Storage/" + unique + "/" + std::string{name}; }

    // Scripts the object store's reply to this test's next uploads to path_prefix.
    void script_objects(std::string_view path_prefix, nlohmann::json reply) const {
        if (!reply.contains("times")) reply["times"] = 1;
        reply["credential"] = credential;
        reply["role"] = "objects";
        reply["pathPrefix"] = path_prefix;
        service.add_rule(reply);
    }

    const std::string unique = testing::unique_name("up");
    std::filesystem::path folder;
    testing::RecordingEvents events;
    platform::FakeClock pacer_clock;
    std::shared_ptr<TransferPacer> pacer;
    std::shared_ptr<finder::FinderBridgeState> state;
};

}  // namespace fl::storage

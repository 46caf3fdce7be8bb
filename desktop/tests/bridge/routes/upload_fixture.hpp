#pragma once
// Routes of Finder uploads over a real bridge and the test service, with a home of its own so
// that the staging folder is the test's; uploads go to the storage server's tree, where the
// test can read them back.
#include "finder/availability.hpp"
#include "finder/upload_queue.hpp"
#include "finder/upload_staging.hpp"
#include "route_fixture.hpp"
#include "support/base64_text.hpp"
#include "support/scoped_home.hpp"

#include <openssl/evp.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fl::bridge::testing {

class UploadRouteTest : public RouteTest {
protected:
    void SetUp() override {
        RouteTest::SetUp();
        staging = *finder::staging_folder();
        std::filesystem::create_directories(staging);
        // Every upload takes the storage server's way.
        script_service("/api/storage/upload-session", {{"status", 200}, {"json", {{"mode", "sftpgo"}}}, {"times", 1000}});
    }

    // A file written elsewhere and hard-linked into the staging folder, as the extension does.
    std::filesystem::path stage(const std::string& name, std::string_view bytes) const {
        const auto original = temp.path() / ("original-" + name);
        std::ofstream(original, std::ios::binary) << bytes;
        std::filesystem::create_hard_link(original, staging / name);
        return staging / name;
    }
    RouteReply enqueue(const std::string& path, const std::filesystem::path& local, std::uint64_t size) const {
        return post("/v1/upload-enqueue", {{"path", path}, {"localPath", local.string()}, {"size", size}});
    }
    // Waits until no upload job of the drive is queued or running.
    void settle() const {
        for (int i = 0; i < 1000 && busy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(busy());
    }
    // A job is queued or running; a running job counts until its ending is complete.
    bool busy() const { return !state->job_paths.copy().empty() || !state->upload_queue.copy().running.empty(); }
    // The bytes of a file in the account's storage tree; none when it is not there.
    std::optional<std::string> stored(std::string_view path) const {
        const std::string target = "/files?credential=" + fl::testing::TestService::query_value(credential) +
                                   "&path=" + fl::testing::TestService::query_value(path);
        nlohmann::json found;
        // A file removed between the service's look and its read answers with an error text.
        for (int attempt = 0; attempt < 5 && found.is_null(); ++attempt) {
            try {
                found = service.admin("GET", target);
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!found.is_object() || !found.value("exists", false) || found.value("kind", "") != "file") return std::nullopt;
        return from_base64(found["base64"].get<std::string>());
    }
    static std::string from_base64(const std::string& encoded) { return fl::testing::from_base64(encoded); }
    // This test's storage-server uploads reach their handler late by ms, times times.
    void hold_uploads(int ms, int times) const {
        script_storage("files/upload", {{"faults", {{"holdRequestMs", ms}}}, {"times", times}});
    }

    fl::testing::ScopedHome home;
    std::filesystem::path staging;
};

}  // namespace fl::bridge::testing

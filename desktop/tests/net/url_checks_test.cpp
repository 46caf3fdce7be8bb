#include "net/storage_auth.hpp"
#include "net/url_checks.hpp"

#include <gtest/gtest.h>

namespace fl::net {
namespace {

// The dev settings name "ferrylane.localhost" as the service domain, "objects.localhost" and
// "f000.objects.localhost" as the object-store domains.

TEST(IsServiceHost, AcceptsTheDomainAndItsSubDomainsOnly) {
    struct Case {
        const char* host;
        bool accepted;
    };
    const Case cases[] = {
        {"ferrylane.localhost", true},
        {"storage.ferrylane.localhost", true},
        {"a.b.ferrylane.localhost", true},
        {"ferrylane.localhost.other", false},
        {"evilferrylane.localhost", false},
        {".ferrylane.localhost", false},
        {"localhost", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_service_host(c.host), c.accepted) << c.host;
}

TEST(IsObjectStoreHost, NeedsANamedSubDomain) {
    struct Case {
        const char* host;
        bool accepted;
    };
    const Case cases[] = {
        {"upload.objects.localhost", true},
        {"UPLOAD.Objects.LOCALHOST", true},
        {"f000.objects.localhost", true},
        {"x.f000.objects.localhost", true},
        {"objects.localhost", false},
        {"..objects.localhost", false},
        {"x..f000.objects.localhost", false},
        {"evilobjects.localhost", false},
        {"objects.localhost.evil", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_object_store_host(c.host), c.accepted) << c.host;
}

TEST(CheckServerUrl, ReturnsTheCleanedTextOrTheReason) {
    struct Case {
        const char* text;
        std::expected<std::string, std::string> result;
    };
    const Case cases[] = {
        {"  https://storage.ferrylane.localhost///  ", "https://storage.ferrylane.localhost"},
        {"https://storage.ferrylane.localhost:8443/base/", "https://storage.ferrylane.localhost:8443/base"},
        {"https://ferrylane.localhost", "https://ferrylane.localhost"},
        {"http://storage.ferrylane.localhost", std::unexpected("Server URL must use HTTPS")},
        {"https://127.0.0.1", std::unexpected("Server URL host is not allowed")},
        {"https://2130706433", std::unexpected("Server URL host is not allowed")},
        {"https://[::1]", std::unexpected("Server URL host is not allowed")},
        {"https://ferrylane.localhost.other", std::unexpected("Server URL host is not allowed")},
        {"https://user:secret@storage.ferrylane.localhost",
         std::unexpected("Server URL must not include a user name or password")},
        {"https://storage.ferrylane.localhost/?key=1",
         std::unexpected("Server URL must not include a query or fragment")},
        {"https://storage.ferrylane.localhost/#top",
         std::unexpected("Server URL must not include a query or fragment")},
    };
    for (const auto& c : cases) EXPECT_EQ(check_server_url(c.text), c.result) << c.text;
}

TEST(CheckServerUrl, NamesTheParserErrorForUnreadableText) {
    for (const char* text : {"", "storage.ferrylane.localhost", "https://storage.ferrylane.localhost:99999"}) {
        const auto result = check_server_url(text);
        ASSERT_FALSE(result) << text;
        EXPECT_TRUE(result.error().starts_with("Invalid server URL: ")) << result.error();
        EXPECT_GT(result.error().size(), std::string_view{"Invalid server URL: "}.size());
    }
}

TEST(ObjectStoreUrl, AcceptsOnlyItsUploadAndDownloadPaths) {
    struct Case {
        const char* text;
        ObjectStoreUse use;
        bool accepted;
    };
    const Case cases[] = {
        {"https://upload.objects.localhost/b2api/v2/b2_upload_file/bucket/token", ObjectStoreUse::Upload, true},
        {"https://upload.objects.localhost/b2api/v2/b2_upload_part/4_zfile", ObjectStoreUse::Upload, true},
        {"https://upload.objects.localhost/x/b2api/y/b2_upload_file", ObjectStoreUse::Upload, true},
        {"https://upload.objects.localhost/b2api/v2/b2_list_buckets", ObjectStoreUse::Upload, false},
        {"https://upload.objects.localhost/b2_upload_file", ObjectStoreUse::Upload, false},
        {"https://f000.objects.localhost/file/bucket/a.jpg", ObjectStoreUse::Download, true},
        {"https://f000.objects.localhost/file/bucket/a.jpg", ObjectStoreUse::Upload, false},
        {"https://f000.objects.localhost/b2api/v2/b2_upload_file", ObjectStoreUse::Download, false},
        {"http://f000.objects.localhost/file/bucket/a.jpg", ObjectStoreUse::Download, false},
        {"https://me@f000.objects.localhost/file/bucket/a.jpg", ObjectStoreUse::Download, false},
        {"https://me:pw@f000.objects.localhost/file/bucket/a.jpg", ObjectStoreUse::Download, false},
        {"https://127.0.0.1/file/bucket/a.jpg", ObjectStoreUse::Download, false},
        {"https://objects.localhost/file/bucket/a.jpg", ObjectStoreUse::Download, false},
        {"https://storage.ferrylane.localhost/file/bucket/a.jpg", ObjectStoreUse::Download, false},
        {"not a url", ObjectStoreUse::Download, false},
    };
    for (const auto& c : cases) EXPECT_EQ(object_store_url(c.text, c.use).has_value(), c.accepted) << c.text;
}

TEST(ServiceApiBase, AcceptsTheServiceAndLocalBases) {
    struct Case {
        const char* text;
        std::optional<std::string> base;
    };
    const Case cases[] = {
        {" https://app.ferrylane.localhost/ ", "https://app.ferrylane.localhost"},
        {"http://localhost:8787//", "http://localhost:8787"},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
        {"https://localhost", "https://localhost"},
        {"ftp://localhost", std::nullopt},
        {"http://app.ferrylane.localhost", std::nullopt},
        {"https://ferrylane.localhost.other", std::nullopt},
        {"https://127.0.0.2", std::nullopt},
        {"", std::nullopt},
        {"app.ferrylane.localhost", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(service_api_base(c.text), c.base) << c.text;
}

TEST(ServiceApiBase, ReleaseBuildsTakeNoLocalBase) {
    for (const char* local : {"https://localhost", "https://127.0.0.1:8443/", "http://localhost:8787"})
        EXPECT_EQ(service_api_base_in(local, BuildKind::Release), std::nullopt) << local;
    EXPECT_EQ(service_api_base_in("https://app.ferrylane.localhost/", BuildKind::Release), "https://app.ferrylane.localhost");
}

TEST(ApplyStorageAuth, ChoosesOneCredentialHeader) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* mode;
        std::optional<std::string> key;
        std::optional<std::string> token;
        std::expected<Headers, std::string> result;
    };
    const std::string website = "Files are transferred directly to storage and cannot go through the website.";
    const Case cases[] = {
        {"direct", " key ", "token", Headers{{"X-SFTPGO-API-KEY", "key"}}},
        {"direct", "   ", " token ", Headers{{"Authorization", "Bearer token"}}},
        {"direct", std::nullopt, "token", Headers{{"Authorization", "Bearer token"}}},
        {"direct", "", " ", std::unexpected("Missing storage credentials")},
        {"b2", "key", " upload-token ", Headers{{"Authorization", "upload-token"}}},
        {"b2", "key", std::nullopt, std::unexpected("Missing storage credentials")},
        {"website", "key", "token", std::unexpected(website)},
    };
    for (const auto& c : cases) {
        auto request = apply_storage_auth(HttpRequest{}, c.mode, c.key, c.token);
        std::expected<Headers, std::string> got = std::unexpected(request ? std::string{} : request.error());
        if (request) {
            Headers headers;
            for (const auto& h : request->headers) headers.emplace_back(h.name, h.value);
            got = headers;
        }
        EXPECT_EQ(got, c.result) << c.mode;
    }
}

}  // namespace
}  // namespace fl::net

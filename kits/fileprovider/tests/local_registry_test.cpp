/*
 * Tests a registry that keeps domains in domains.json and appends calls to calls.jsonl, both in a
 * folder below the user's home. The fixture sets up a scoped home and installs the backend
 * globally, so tests can go through Manager and then inspect the files or the backend's own view.
 * Other tests build extra backends, either on the same folder to compete for it or with no folder
 * at all.
 */
#include "fileprovider/local_registry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <thread>

#include "fileprovider/manager.hpp"
#include "platform/state_file.hpp"
#include "support/scoped_home.hpp"

namespace fl::fileprovider {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const Domain drive{"com.example.drive", "Drive"};

class LocalRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = LocalRegistryBackend::default_folder().value();
        set_manager_backend(backend_);
    }
    // Uninstalls the global backend so that it doesn't stay in use after its fixture is gone.
    void TearDown() override { set_manager_backend(nullptr); }

    // Runs a call whose backend answers at once and hands back its answer.
    template <typename Call>
    static std::optional<Error> answer_of(Call call) {
        // The completion writes to these locals by reference, so the backend must answer before
        // the call returns. The separate flag is needed because an empty optional is itself an
        // answer, meaning success.
        std::optional<Error> answer;
        bool answered = false;
        call([&](std::optional<Error> error) {
            answer = std::move(error);
            answered = true;
        });
        EXPECT_TRUE(answered);
        return answer;
    }

    std::vector<json> logged_calls() const {
        std::vector<json> lines;
        std::ifstream in(folder_ / "calls.jsonl");
        // parse throws on malformed text, so a torn or interleaved log line fails the test. A
        // missing file gives an empty list.
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
        return lines;
    }

    // Must stay declared before backend_, whose initializer asks for the default folder and so
    // needs the scoped home in place.
    testing::ScopedHome home_;
    fs::path folder_;
    std::shared_ptr<LocalRegistryBackend> backend_ =
        std::make_shared<LocalRegistryBackend>(LocalRegistryBackend::default_folder());
};

TEST_F(LocalRegistry, LivesInTheUsersApplicationSupportFolder) {
    EXPECT_EQ(folder_, home_.path() / "Library" / "Application Support" / "FileProvider");
}

TEST_F(LocalRegistry, AddKeepsOneEntryPerDomainAndRemoveTakesItAway) {
    EXPECT_FALSE(answer_of([](auto done) { Manager::add_domain(drive, done); }));
    // The same identifier with a new name updates the entry, so the file below holds one domain,
    // now called "Renamed".
    EXPECT_FALSE(answer_of([](auto done) { Manager::add_domain({drive.identifier, "Renamed"}, done); }));
    EXPECT_EQ(json::parse(platform::read_state_file(folder_ / "domains.json")),
              json::parse(R"([{"identifier":"com.example.drive","displayName":"Renamed"}])"));
    EXPECT_TRUE(Manager::for_domain(drive).has_value());

    EXPECT_FALSE(answer_of([](auto done) { Manager::remove_domain(drive, done); }));
    EXPECT_TRUE(backend_->domains().empty());
    EXPECT_FALSE(Manager::for_domain(drive).has_value());

    // Removing a domain that is already gone is reported as an error rather than passed over as
    // success.
    const auto again = answer_of([](auto done) { Manager::remove_domain(drive, done); });
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->is(FileProviderErrorCode::ProviderDomainNotFound));
}

TEST_F(LocalRegistry, LogsEveryCallAsOneJsonLine) {
    answer_of([](auto done) { Manager::add_domain(drive, done); });
    // The domain has to be registered first, or for_domain would return nothing and value() would
    // throw.
    const auto manager = Manager::for_domain(drive).value();
    answer_of([&](auto done) { manager.signal_error_resolved(Error::make(FileProviderErrorCode::NotAuthenticated), done); });
    answer_of([&](auto done) { manager.reimport_items_below(std::string(root_container_item_identifier), done); });
    answer_of([&](auto done) { manager.signal_enumerator(std::string(working_set_item_identifier), done); });
    answer_of([&](auto done) { manager.request_download("/Storage/a.jpg", done); });
    answer_of([](auto done) { Manager::remove_domain(drive, done); });

    const auto calls = logged_calls();
    // One add, four manager calls and one remove make six lines; the for_domain lookup leaves
    // none.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], json::parse(R"({"call":"addDomain","domain":"com.example.drive","displayName":"Drive"})"));
    EXPECT_EQ(calls[1], json::parse(R"({"call":"signalErrorResolved","domain":"com.example.drive",
                                        "errorDomain":"NSFileProviderErrorDomain","code":-1000})"));
    EXPECT_EQ(calls[2], json::parse(R"({"call":"reimportItemsBelowItem","domain":"com.example.drive",
                                        "item":"NSFileProviderRootContainerItemIdentifier"})"));
    EXPECT_EQ(calls[3], json::parse(R"({"call":"signalEnumerator","domain":"com.example.drive",
                                        "container":"NSFileProviderWorkingSetContainerItemIdentifier"})"));
    EXPECT_EQ(calls[4], json::parse(R"({"call":"requestDownloadForItemWithIdentifier","domain":"com.example.drive",
                                        "item":"/Storage/a.jpg"})"));
    EXPECT_EQ(calls[5], json::parse(R"({"call":"removeDomain","domain":"com.example.drive"})"));
}

TEST_F(LocalRegistry, SignalsForAnUnregisteredDomainFailButAreLogged) {
    const auto answer =
        answer_of([&](auto done) { backend_->signal_enumerator(drive, std::string(working_set_item_identifier), done); });
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->is(FileProviderErrorCode::ProviderDomainNotFound));
    EXPECT_EQ(logged_calls().size(), 1u);
}

TEST_F(LocalRegistry, AnUnreadableDomainFileCountsAsEmpty) {
    ASSERT_TRUE(platform::write_state_file(folder_ / "domains.json", "{broken").has_value());
    EXPECT_FALSE(Manager::for_domain(drive).has_value());
    // Adding has to work on top of the broken text and replace it, leaving this domain as the sole
    // entry.
    EXPECT_FALSE(answer_of([](auto done) { Manager::add_domain(drive, done); }));
    EXPECT_EQ(backend_->domains(), std::vector<Domain>{drive});
}

TEST_F(LocalRegistry, ConcurrentChangesLoseNoDomainAndNoLogLine) {
    // Each thread has a backend of its own, as separate processes would.
    constexpr int rounds = 25;
    auto churn = [&](const Domain& domain) {
        // A backend per thread means no mutex inside one object can protect the files; the changes
        // have to be coordinated through the folder.
        LocalRegistryBackend backend(folder_);
        for (int i = 0; i < rounds; ++i) {
            backend.add_domain(domain, {});
            // The last round skips the removal so that each domain is left registered: 25 adds and
            // 24 removals per thread.
            if (i + 1 < rounds) backend.remove_domain(domain, {});
        }
    };
    std::thread first(churn, Domain{"com.example.one", "One"});
    std::thread second(churn, Domain{"com.example.two", "Two"});
    first.join();
    second.join();
    EXPECT_EQ(backend_->domains().size(), 2u);
    // With 25 rounds this is 2 * (2 * 25 - 1) = 98 lines, one for each call of both threads.
    EXPECT_EQ(logged_calls().size(), 2u * (2 * rounds - 1));
}

TEST_F(LocalRegistry, WithoutAFolderEveryCallFailsWithTheReason) {
    // The folder argument is an expected value, so the backend can be built from a failure and
    // carry its reason into later answers.
    LocalRegistryBackend homeless(std::unexpected(std::string("HOME is not set")));
    const auto answer = answer_of([&](auto done) { homeless.add_domain(drive, done); });
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->is(CocoaErrorCode::FileWriteUnknown));
    EXPECT_EQ(answer->description, "Could not update the File Provider registry: HOME is not set.");
    // This lookup returns a plain bool, so the missing folder shows up as "no manager" without a
    // reason.
    EXPECT_FALSE(homeless.has_manager(drive));
}

}  // namespace
}  // namespace fl::fileprovider

/*
 * Lets a plain test body run the coroutine-based listing and lookup operations and wait for their
 * results, using the drive state and service session that the base fixture supplies. A test
 * scripts what the service answers under its own credential, calls a blocking wrapper, then checks
 * the returned records or counts the journal's requests for one role.
 */
#pragma once
// A drive state beside a session on the test service, for the listing operations.
#include "finder/folder_listing.hpp"
#include "finder/item_lookup.hpp"
#include "finder_fixture.hpp"
#include "storage/service_session.hpp"
#include "support/run_awaitable.hpp"

namespace fl::finder::testing {

class ListingTest : public BasicFinderStateTest<storage::ServiceSessionTest> {
protected:
    ListingResult list(std::string folder) {
        return fl::testing::run_awaitable(fetch_folder_listing(*state, session(), std::move(folder)));
    }
    std::expected<FinderItemRecord, bridge::BridgeError> find(std::string path) {
        return fl::testing::run_awaitable(find_storage_item(*state, session(), std::move(path)));
    }
    std::expected<DeepListing, bridge::BridgeError> deep(std::string start, KeepOnly keep_only = KeepOnly::No) {
        return fl::testing::run_awaitable(list_folder_items(*state, session(), std::move(start), keep_only));
    }
    void script_listing(std::string_view path, nlohmann::json listing) const {
        service.script_listing(credential, path, std::move(listing));
    }
    // This test's requests to one of the service's roles ("service", "storage").
    std::size_t requests_to(std::string_view role) const {
        std::size_t count = 0;
        // An entry without a role reads as the empty string, so it counts only when the empty role
        // is asked for.
        for (const auto& entry : journal()) count += entry.value("role", "") == role ? 1u : 0u;
        return count;
    }
    static std::vector<std::string> names(const FolderRecords& records) {
        std::vector<std::string> found;
        for (const auto& record : records) found.push_back(record.name);
        return found;
    }
};

}  // namespace fl::finder::testing

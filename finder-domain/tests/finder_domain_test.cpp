/*
 * Calls the library's exported functions against a scripted manager. A test scripts replies, makes
 * the call, then compares the status, the last-error text or the backend's log of manager calls.
 * The log lasts for one test, so a count taken from it covers every call since that test began.
 * The working-set signal takes a detour: it reaches the manager only when the GLib main context is
 * run.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "domain_fixture.hpp"
#include "ferrylane_finder.h"
#include "finder_error_buffer.hpp"

namespace fl::finder_domain {
namespace {

using fileprovider::Error;
using fileprovider::ManagerOperation;
using fileprovider::ReplyTiming;
using fileprovider::ScriptedReply;

// An error whose chain is links[0], then links[1] as its underlying error, and so on.
Error chain_of(std::vector<Error> links) {
    // Built from the innermost error outwards, since each step wraps what exists so far: for links
    // A, B, C it starts with C, makes B caused by C, then A caused by that. links must not be
    // empty, because back() is read first.
    Error error = std::move(links.back());
    for (auto link = links.rbegin() + 1; link != links.rend(); ++link) error = std::move(*link).caused_by(std::move(error));
    return error;
}

Error described(std::string_view domain, std::int64_t code) {
    return Error::with_description(domain, code, std::string(domain) + " " + std::to_string(code));
}

// Code 512 is in neither the already-present nor the already-gone set, so this error can pad a
// chain without deciding the outcome.
const Error unrelated = described(fileprovider::cocoa_error_domain, 512);
const Error cocoa_exists = described(fileprovider::cocoa_error_domain, 516);
const Error posix_exists = described(fileprovider::posix_error_domain, 17);

// The chain [unrelated × (depth - 1), last]: last sits at position depth.
Error at_depth(std::size_t depth, const Error& last) {
    // depth counts from 1: at_depth(5, e) puts four unrelated errors before e, which is the last
    // position still looked at, and at_depth(6, e) puts five, so e falls outside. A depth of 0
    // would wrap the unsigned subtraction.
    std::vector<Error> links(depth - 1, unrelated);
    links.push_back(last);
    return chain_of(std::move(links));
}

void pump_main_loop() {
    // Runs only what is ready and does not block, as the second argument is FALSE; the bound of
    // 100 rounds ends the loop even if a source keeps becoming ready.
    for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

using FinderDomain = DomainFixture;

TEST_F(FinderDomain, AddTwiceAndRemoveTwiceBothSucceed) {
    // An empty reply carries no error and so means success; the second add and the second removal
    // get the system's already-there and already-gone errors instead.
    backend_->script(ManagerOperation::AddDomain, {});
    backend_->script(ManagerOperation::AddDomain, {.error = cocoa_exists});
    backend_->script(ManagerOperation::RemoveDomain, {});
    backend_->script(ManagerOperation::RemoveDomain,
                     {.error = Error::make(fileprovider::FileProviderErrorCode::ProviderDomainNotFound)});
    EXPECT_EQ(fl_finder_add_domain(), 0);
    EXPECT_EQ(fl_finder_add_domain(), 0);
    EXPECT_EQ(fl_finder_remove_domain(), 0);
    EXPECT_EQ(fl_finder_remove_domain(), 0);

    const auto adds = backend_->calls_of(ManagerOperation::AddDomain);
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[0].domain.identifier, "com.ferrylane.desktop.storage");
    EXPECT_EQ(adds[0].domain.display_name, "Ferry Lane");
    EXPECT_EQ(backend_->calls_of(ManagerOperation::RemoveDomain).size(), 2u);
}

TEST_F(FinderDomain, AddCountsAFileExistsErrorWithinTheFirstFiveOfItsChain) {
    struct Case {
        const char* name;
        Error error;
        std::int32_t status;
    };
    // A match needs both domain and code, so 516 in the POSIX domain fails, and a code that means
    // already gone does not count for an add.
    const Case cases[] = {
        {"Cocoa 516 on top", cocoa_exists, 0},
        {"POSIX 17 on top", posix_exists, 0},
        {"POSIX 17 second", at_depth(2, posix_exists), 0},
        {"Cocoa 516 fifth", at_depth(5, cocoa_exists), 0},
        {"Cocoa 516 sixth is cut off", at_depth(6, cocoa_exists), 1},
        {"no such file is no success for add", described(fileprovider::cocoa_error_domain, 4), 1},
        {"516 of another domain", described(fileprovider::posix_error_domain, 516), 1},
    };
    for (const auto& test : cases) {
        // Earlier cases have signalled too, so this case is judged by the growth of the count.
        const auto before = backend_->calls_of(ManagerOperation::SignalErrorResolved).size();
        backend_->script(ManagerOperation::AddDomain, {.error = test.error});
        EXPECT_EQ(fl_finder_add_domain(), test.status) << test.name;
        const auto signals = backend_->calls_of(ManagerOperation::SignalErrorResolved).size() - before;
        if (test.status == 0) {
            EXPECT_EQ(signals, 2u) << test.name;
        } else {
            EXPECT_EQ(signals, 0u) << test.name;
            // The text is the top error's own description, even when a deeper link beyond the
            // limit would have matched.
            EXPECT_EQ(std::string(fl_finder_last_error()), test.error.description) << test.name;
        }
    }
}

TEST_F(FinderDomain, RemoveCountsAnAlreadyGoneErrorWithinTheFirstFiveOfItsChain) {
    using fileprovider::cocoa_error_domain;
    using fileprovider::file_provider_error_domain;
    using fileprovider::posix_error_domain;
    struct Case {
        const char* name;
        Error error;
        std::int32_t status;
    };
    const Case cases[] = {
        {"Cocoa 4", described(cocoa_error_domain, 4), 0},
        {"Cocoa 260 third", at_depth(3, described(cocoa_error_domain, 260)), 0},
        {"POSIX 2", described(posix_error_domain, 2), 0},
        {"no such item fifth", at_depth(5, described(file_provider_error_domain, -1005)), 0},
        {"domain not found", described(file_provider_error_domain, -2013), 0},
        {"domain not found sixth is cut off", at_depth(6, described(file_provider_error_domain, -2013)), 1},
        {"file exists is no success for remove", cocoa_exists, 1},
        {"unrelated", unrelated, 1},
    };
    for (const auto& test : cases) {
        backend_->script(ManagerOperation::RemoveDomain, {.error = test.error});
        EXPECT_EQ(fl_finder_remove_domain(), test.status) << test.name;
        if (test.status == 1) {
            EXPECT_EQ(std::string(fl_finder_last_error()), test.error.description) << test.name;
        }
    }
}

TEST_F(FinderDomain, AFirstAddSignalsTheSignInErrorsResolvedThenReimportsTheRootOnce) {
    ASSERT_EQ(fl_finder_add_domain(), 0);
    const auto calls = backend_->calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].operation, ManagerOperation::AddDomain);
    EXPECT_EQ(calls[1].operation, ManagerOperation::SignalErrorResolved);
    EXPECT_TRUE(calls[1].error->is(fileprovider::FileProviderErrorCode::NotAuthenticated));
    EXPECT_EQ(calls[1].error->underlying, nullptr);
    EXPECT_EQ(calls[2].operation, ManagerOperation::SignalErrorResolved);
    EXPECT_TRUE(calls[2].error->is(fileprovider::FileProviderErrorCode::ServerUnreachable));
    EXPECT_EQ(calls[3].operation, ManagerOperation::ReimportItemsBelow);
    EXPECT_EQ(calls[3].item, fileprovider::root_container_item_identifier);
    EXPECT_TRUE(defaults_->bool_for_key("FerryLaneFinderDidReimportRoot"));

    ASSERT_EQ(fl_finder_add_domain(), 0);
    // The totals cover both adds: two signals each make 4, while the reimport stays at 1 because
    // the flag in the user defaults is already set.
    EXPECT_EQ(backend_->calls_of(ManagerOperation::SignalErrorResolved).size(), 4u);
    EXPECT_EQ(backend_->calls_of(ManagerOperation::ReimportItemsBelow).size(), 1u);
}

TEST_F(FinderDomain, AFailedReimportIsTriedAgainAfterTheNextAdd) {
    // One reply is scripted, so only the first reimport fails. The add itself still returns 0, and
    // the flag stays unset, which is what makes the next add try again.
    backend_->script(ManagerOperation::ReimportItemsBelow, {.error = unrelated});
    ASSERT_EQ(fl_finder_add_domain(), 0);
    EXPECT_FALSE(defaults_->bool_for_key("FerryLaneFinderDidReimportRoot"));
    ASSERT_EQ(fl_finder_add_domain(), 0);
    EXPECT_EQ(backend_->calls_of(ManagerOperation::ReimportItemsBelow).size(), 2u);
    EXPECT_TRUE(defaults_->bool_for_key("FerryLaneFinderDidReimportRoot"));
}

TEST_F(FinderDomain, WithoutAManagerTheSignalsAndReimportAreSkipped) {
    backend_->set_has_manager(false);
    EXPECT_EQ(fl_finder_add_domain(), 0);
    // The one call is the add itself, which goes through without a manager; the flag stays unset,
    // so the root is still due for a reimport.
    EXPECT_EQ(backend_->calls().size(), 1u);
    EXPECT_FALSE(defaults_->bool_for_key("FerryLaneFinderDidReimportRoot"));
    EXPECT_EQ(fl_finder_signal_working_set(), 0);
    pump_main_loop();
    EXPECT_EQ(backend_->calls().size(), 1u);
}

TEST_F(FinderDomain, SuccessLeavesTheLastErrorAlone) {
    // Success does not clear the buffer, so the text says something about a call only if that call
    // returned 1.
    store_finder_error("an earlier failure");
    EXPECT_EQ(fl_finder_add_domain(), 0);
    EXPECT_EQ(fl_finder_remove_domain(), 0);
    EXPECT_STREQ(fl_finder_last_error(), "an earlier failure");
}

TEST_F(FinderDomain, ALongSystemErrorIsStoredAsItsFirst511Bytes) {
    backend_->script(ManagerOperation::AddDomain,
                     {.error = Error::with_description(fileprovider::cocoa_error_domain, 512, std::string(600, 'x'))});
    EXPECT_EQ(fl_finder_add_domain(), 1);
    EXPECT_EQ(std::string(fl_finder_last_error()), std::string(511, 'x'));
}

TEST_F(FinderDomain, BeforeMacOS13OnlyTheAddFails) {
    fileprovider::set_operating_system_version(fileprovider::OperatingSystemVersion{12, 7, 4});
    store_finder_error("untouched");
    // Removal is checked before the add, because the failing add overwrites the text that shows
    // removal stored nothing.
    EXPECT_EQ(fl_finder_remove_domain(), 0);
    EXPECT_STREQ(fl_finder_last_error(), "untouched");
    EXPECT_EQ(fl_finder_signal_working_set(), 0);
    EXPECT_EQ(fl_finder_add_domain(), 1);
    EXPECT_STREQ(fl_finder_last_error(), "Ferry Lane in Finder needs macOS 13 or later.");
    // Pumped before the check, so that a signal left waiting for the main loop would show up in
    // the log.
    pump_main_loop();
    EXPECT_TRUE(backend_->calls().empty());
}

TEST_F(FinderDomain, TheWorkingSetSignalWaitsForTheMainLoop) {
    EXPECT_EQ(fl_finder_signal_working_set(), 0);
    EXPECT_TRUE(backend_->calls().empty());
    pump_main_loop();
    const auto calls = backend_->calls_of(ManagerOperation::SignalEnumerator);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].item, fileprovider::working_set_item_identifier);
    EXPECT_EQ(calls[0].domain, ferry_lane_domain());
}

TEST_F(FinderDomain, TheWorkingSetSignalIgnoresTheSystemsAnswer) {
    // The scripted failure can arrive only during the pump, after the function has returned 0, so
    // it reaches neither the status nor the text.
    backend_->script(ManagerOperation::SignalEnumerator, {.error = unrelated});
    store_finder_error("untouched");
    EXPECT_EQ(fl_finder_signal_working_set(), 0);
    pump_main_loop();
    EXPECT_EQ(backend_->calls_of(ManagerOperation::SignalEnumerator).size(), 1u);
    EXPECT_STREQ(fl_finder_last_error(), "untouched");
}

}  // namespace
}  // namespace fl::finder_domain

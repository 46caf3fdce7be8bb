// The bounded wait and what a completion may still do after it. These tests also run in builds
// with AddressSanitizer and ThreadSanitizer, which catch a late completion that writes into
// freed memory or races with a caller reading the error text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "domain_fixture.hpp"
#include "finder_error_buffer.hpp"

namespace fl::finder_domain {
namespace {

using namespace std::chrono_literals;
using fileprovider::Error;
using fileprovider::ManagerOperation;
using fileprovider::ReplyTiming;

constexpr auto short_limit = 40ms;

struct Operation {
    const char* name;
    ManagerOperation operation;
    std::int32_t (*call)(std::chrono::milliseconds);
    std::string_view timeout_text;
};

const Operation operations[] = {
    {"add", ManagerOperation::AddDomain, add_domain, add_timeout_text},
    {"remove", ManagerOperation::RemoveDomain, remove_domain, remove_timeout_text},
};

const Error late_failure =
    Error::with_description(fileprovider::cocoa_error_domain, 512, std::string(600, 'L'));

using LateCompletion = DomainFixture;

TEST_F(LateCompletion, AnUnansweredCallTimesOutWithItsTextWithinTheLimit) {
    for (const auto& op : operations) {
        backend_->script(op.operation, {.timing = ReplyTiming::Held, .error = {}});
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(op.call(short_limit), 1) << op.name;
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_GE(waited, short_limit) << op.name;
        EXPECT_LT(waited, short_limit + 2s) << op.name;
        EXPECT_EQ(std::string(last_finder_error()), op.timeout_text) << op.name;
    }
}

TEST_F(LateCompletion, AFailureArrivingWhileTheCallerReadsTheTextStoresNothing) {
    for (const auto& op : operations) {
        backend_->script(op.operation, {.timing = ReplyTiming::Held, .error = {}});
        ASSERT_EQ(op.call(short_limit), 1) << op.name;

        // The caller reads the text through the plain pointer while the completion arrives.
        std::atomic<bool> answered{false};
        std::thread completion([&] {
            backend_->answer_held(late_failure);
            answered = true;
        });
        char seen[error_buffer_size];
        bool changed = false;
        do {
            std::memcpy(seen, last_finder_error(), sizeof seen);
            changed = changed || std::string(seen) != op.timeout_text;
        } while (!answered);
        completion.join();
        EXPECT_FALSE(changed) << op.name;
        EXPECT_EQ(std::string(last_finder_error()), op.timeout_text) << op.name;
    }
}

TEST_F(LateCompletion, ALateSuccessfulAddStillSignalsAndReimports) {
    backend_->script(ManagerOperation::AddDomain, {.timing = ReplyTiming::Held, .error = {}});
    ASSERT_EQ(add_domain(short_limit), 1);
    EXPECT_EQ(backend_->answer_held(), 1u);
    EXPECT_EQ(backend_->calls_of(ManagerOperation::SignalErrorResolved).size(), 2u);
    EXPECT_TRUE(defaults_->bool_for_key(reimport_flag_key));
    EXPECT_EQ(std::string(last_finder_error()), "Finder did not finish adding Ferry Lane.");
}

TEST_F(LateCompletion, ACompletionLongAfterTheCallerReturnedTouchesOnlyLiveMemory) {
    for (const auto& op : operations) {
        backend_->script(op.operation, {.timing = ReplyTiming::Late, .delay = 100ms, .error = late_failure});
        ASSERT_EQ(op.call(5ms), 1) << op.name;
        // By now the caller's stack frame is gone; the completion runs on the backend's thread.
        backend_->wait_for_late_answers();
        EXPECT_EQ(std::string(last_finder_error()), op.timeout_text) << op.name;
    }
}

TEST_F(LateCompletion, AnAnswerInTimeIsNotTakenForALateOne) {
    backend_->script(ManagerOperation::AddDomain, {.timing = ReplyTiming::Late, .delay = 5ms, .error = late_failure});
    EXPECT_EQ(add_domain(10s), 1);
    EXPECT_EQ(std::string(last_finder_error()), std::string(511, 'L'));
}

}  // namespace
}  // namespace fl::finder_domain

/*
 * Tests a manager backend that records calls and answers them from scripted replies: at once, late
 * from another thread, or held until the test releases them. The fixture installs it behind
 * Manager and keeps a pointer to the same object, so a test can script replies first, make calls
 * through Manager and then read the record. Operations without a script succeed at once.
 */
#include "fileprovider/scripted_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fileprovider/manager.hpp"

namespace fl::fileprovider {
namespace {

using namespace std::chrono_literals;

const Domain drive{"com.example.drive", "Drive"};

class ScriptedManager : public ::testing::Test {
protected:
    void SetUp() override { set_manager_backend(backend_); }
    // Without this the global backend would stay installed for whatever runs next in the process.
    void TearDown() override { set_manager_backend(nullptr); }

    std::shared_ptr<ScriptedManagerBackend> backend_ = std::make_shared<ScriptedManagerBackend>();
};

TEST_F(ScriptedManager, RecordsEveryCallAndAnswersUnscriptedOnesAtOnce) {
    int answered = 0;
    auto count = [&](std::optional<Error> error) {
        EXPECT_FALSE(error.has_value());
        ++answered;
    };
    Manager::add_domain(drive, count);
    const auto manager = Manager::for_domain(drive);
    ASSERT_TRUE(manager.has_value());
    manager->signal_error_resolved(Error::make(FileProviderErrorCode::ServerUnreachable), count);
    manager->reimport_items_below(std::string(root_container_item_identifier), count);
    manager->signal_enumerator(std::string(working_set_item_identifier), count);
    manager->request_download("/Storage/a.jpg", count);
    Manager::remove_domain(drive, count);
    // Checked without waiting, so all six answers must have come before their calls returned.
    EXPECT_EQ(answered, 6);

    const auto calls = backend_->calls();
    // The for_domain lookup is not recorded, so the add, the four manager calls and the remove
    // make six.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].operation, ManagerOperation::AddDomain);
    EXPECT_EQ(calls[0].domain, drive);
    EXPECT_EQ(calls[1].operation, ManagerOperation::SignalErrorResolved);
    ASSERT_TRUE(calls[1].error.has_value());
    EXPECT_TRUE(calls[1].error->is(FileProviderErrorCode::ServerUnreachable));
    EXPECT_EQ(calls[2].item, root_container_item_identifier);
    EXPECT_EQ(calls[3].item, working_set_item_identifier);
    EXPECT_EQ(calls[4].operation, ManagerOperation::RequestDownload);
    EXPECT_EQ(calls[4].item, "/Storage/a.jpg");
    EXPECT_EQ(calls[5].operation, ManagerOperation::RemoveDomain);
}

TEST_F(ScriptedManager, RepliesQueueUpPerOperation) {
    // This reply is for AddDomain, so the removal made first must not use it up. The first add
    // takes it and the second finds the queue empty, giving success, error 516, success.
    backend_->script(ManagerOperation::AddDomain, {.error = Error::make(cocoa_error_domain, 516)});
    std::vector<std::optional<Error>> answers;
    auto keep = [&](std::optional<Error> error) { answers.push_back(std::move(error)); };
    Manager::remove_domain(drive, keep);
    Manager::add_domain(drive, keep);
    Manager::add_domain(drive, keep);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[0].has_value());
    ASSERT_TRUE(answers[1].has_value());
    EXPECT_TRUE(answers[1]->is(CocoaErrorCode::FileWriteFileExists));
    EXPECT_FALSE(answers[2].has_value());
}

TEST_F(ScriptedManager, LateRepliesArriveOnAnotherThreadAfterTheirDelay) {
    backend_->script(ManagerOperation::AddDomain, {.timing = ReplyTiming::Late, .delay = 30ms, .error = {}});
    std::atomic<bool> answered{false};
    std::thread::id answered_on;
    // Taken before the call, so the time measured below covers the full delay.
    const auto started = std::chrono::steady_clock::now();
    Manager::add_domain(drive, [&](std::optional<Error>) {
        // Stored before the atomic flag is set, so a thread that sees the flag also sees the id.
        answered_on = std::this_thread::get_id();
        answered = true;
    });
    // Holds as long as the call returns well within the 30 ms delay.
    EXPECT_FALSE(answered);
    // Has to come before the checks and before the locals go out of scope, since the late answer
    // writes to them by reference.
    backend_->wait_for_late_answers();
    EXPECT_TRUE(answered);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
    EXPECT_NE(answered_on, std::this_thread::get_id());
}

TEST_F(ScriptedManager, HeldRepliesWaitForTheTest) {
    backend_->script(ManagerOperation::RemoveDomain,
                     {.timing = ReplyTiming::Held, .error = Error::make(cocoa_error_domain, 4)});
    std::optional<Error> answer;
    bool answered = false;
    Manager::remove_domain(drive, [&](std::optional<Error> error) {
        answer = std::move(error);
        answered = true;
    });
    EXPECT_FALSE(answered);
    // Returns how many held replies it delivered, and delivers them before returning, so the plain
    // bool can be read right away. The second call below finds nothing left and returns 0.
    EXPECT_EQ(backend_->answer_held(), 1u);
    ASSERT_TRUE(answered);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->is(CocoaErrorCode::FileNoSuchFile));
    EXPECT_EQ(backend_->answer_held(), 0u);
}

TEST_F(ScriptedManager, WithoutAManagerForTheDomainThereIsNone) {
    // Overrides the backend's answer to the lookup, so for_domain comes back empty.
    backend_->set_has_manager(false);
    EXPECT_FALSE(Manager::for_domain(drive).has_value());
}

}  // namespace
}  // namespace fl::fileprovider

// The tether record's release at the end of the application, with real child processes and a
// real FTP listener, and the child process it is built on.
#include "ftp_test_support.hpp"
#include "tether/tether_state.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>

// Passed to posix_spawnp below, so the children run with this process's environment.
extern char** environ;

namespace fl::testing {
namespace {

using tether::ChildProcess;

struct Spawned {
    // Sole owner of the process and of our three pipe ends; tests move it into a session or let it
    // go out of scope.
    ChildProcess child;
    // Plain numbers that own nothing, so a test can still ask about the descriptors after the
    // record has closed them.
    std::array<int, 3> our_ends;  // the numbers of the pipe ends the record holds
};

// Starts argv with its three standard streams on pipes; the record holds our ends.
Spawned spawn_piped(std::vector<std::string> argv) {
    int in[2], out[2], err[2];
    // Close-on-exec on all six ends keeps the originals out of the child. The dup2 actions below
    // make copies on 0, 1 and 2 without that flag, and those three are what the child keeps.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The pointers aim into argv's own strings, which is why argv is taken by value and must
    // outlive the spawn call. The list has to end in a null pointer.
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies by now. Keeping these open here would mean that our read ends
    // never reach end of file when the child exits.
    for (int fd : {in[0], out[1], err[1]}) ::close(fd);
    // The UniqueFd objects take over the three descriptors; the second list only repeats their
    // numbers, in the order stdin, stdout, stderr.
    return {ChildProcess{pid, {platform::UniqueFd{in[1]}, platform::UniqueFd{out[0]}, platform::UniqueFd{err[0]}}},
            {in[1], out[0], err[0]}};
}

// F_GETFD fails on a closed number. The kernel hands freed numbers out again, so this is only
// meaningful before anything else opens a descriptor.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// True when pid is no child of ours any more: it has ended and been collected.
bool is_reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

tether::TetherSession usb_session(std::optional<ChildProcess> tool) {
    tether::TetherSession session;
    session.folder = "/photos";
    session.user_name = "cam";
    session.password = "secret";
    session.mode = tether::TetherMode::Usb;
    session.usb_tool = std::move(tool);
    return session;
}

TEST(TetherState, StartsEmpty) {
    tether::TetherState state;
    EXPECT_FALSE(state.session.with([](auto& s) { return s.has_value(); }));
    EXPECT_EQ(state.last_file_name.copy(), std::nullopt);
    EXPECT_EQ(state.camera_name.copy(), std::nullopt);
    EXPECT_EQ(state.detail.copy(), std::nullopt);
    EXPECT_EQ(state.camera_state.copy(), "");
    for (auto count : {state.received_count.load(), state.live_control_sessions.load(),
                       state.logged_in_camera_sessions.load(), state.generation.load()})
        EXPECT_EQ(count, 0U);
    EXPECT_EQ(state.session_start.load(), 0U);
}

TEST(TetherState, ReleaseKillsAndReapsTheUsbToolAndLeavesTheStatus) {
    tether::TetherState state;
    auto [tool, pipes] = spawn_piped({"sleep", "60"});
    const pid_t pid = tool.pid();
    // For a child that is still running, waitpid with WNOHANG returns 0, so this check collects
    // nothing. On a child that had just ended it would do the reaping itself.
    ASSERT_FALSE(is_reaped(pid));

    auto session = usb_session(std::move(tool));
    // Taken before the session moves into the state, because the release destroys the session and
    // the receiver is then the only way left to see the stop request.
    const auto stop = session.stop.receiver();
    state.session.set(std::move(session));
    state.received_count = 3;
    state.last_file_name.set("IMG_0003.JPG");
    state.camera_name.set("Camera");
    state.camera_state.set("ready");
    state.detail.set("Shooting");
    state.generation = 5;
    state.session_start = 1'700'000'000;

    const auto started = std::chrono::steady_clock::now();
    tether::drop_tether_state(state);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);  // no sleeping, and sleep 60 died

    EXPECT_TRUE(stop.stop_requested());
    EXPECT_TRUE(is_reaped(pid));
    for (int fd : pipes) EXPECT_FALSE(is_open(fd)) << fd;
    EXPECT_FALSE(state.session.with([](auto& s) { return s.has_value(); }));
    // Only the session goes: the status stays as the last session left it.
    EXPECT_EQ(state.received_count.load(), 3U);
    EXPECT_EQ(state.last_file_name.copy(), "IMG_0003.JPG");
    EXPECT_EQ(state.camera_name.copy(), "Camera");
    EXPECT_EQ(state.camera_state.copy(), "ready");
    EXPECT_EQ(state.detail.copy(), "Shooting");
    EXPECT_EQ(state.generation.load(), 5U);
    EXPECT_EQ(state.session_start.load(), 1'700'000'000U);
}

TEST(TetherState, ReleaseWithoutASessionChangesNothing) {
    tether::TetherState state;
    state.received_count = 2;
    // No session was ever set, so neither call has anything to stop; the count of 2 must survive
    // both.
    tether::drop_tether_state(state);
    tether::drop_tether_state(state);
    EXPECT_FALSE(state.session.with([](auto& s) { return s.has_value(); }));
    EXPECT_EQ(state.received_count.load(), 2U);
}

TEST(TetherState, ReleaseOfAToolAlreadyReapedStillClosesItsPipes) {
    tether::TetherState state;
    auto [tool, pipes] = spawn_piped({"true"});
    // Waits for the child to end by itself and be collected through the record. Its pid is no
    // longer ours after this, while the pipe ends stay open until the release.
    ASSERT_TRUE(eventually([&] { return tool.try_reap(); }));

    auto session = usb_session(std::move(tool));
    const auto stop = session.stop.receiver();
    state.session.set(std::move(session));
    tether::drop_tether_state(state);
    EXPECT_TRUE(stop.stop_requested());
    for (int fd : pipes) EXPECT_FALSE(is_open(fd)) << fd;
}

TEST(TetherState, ReleaseOfAnFtpSessionClosesItsListener) {
    FtpServerHarness server;
    RawClient camera{server.port()};
    // The login comes before the release, so one control connection is already established when
    // the listener goes away.
    EXPECT_EQ(camera.greet_and_login(), "230 Logged on");

    tether::TetherState state;
    tether::TetherSession session;
    session.mode = tether::TetherMode::SameNetwork;
    session.port = server.port();
    // The session now holds the harness's own stop signal, so the stop requested by the release is
    // what reaches the running server.
    session.stop = server.take_stop_signal();
    state.session.set(std::move(session));
    tether::drop_tether_state(state);

    // The listener closes on the server's own schedule, so fresh connections are tried until one
    // is refused.
    EXPECT_TRUE(eventually([&] { return !RawClient{server.port()}.connected(); }));
    EXPECT_EQ(camera.command("PWD"), "257 \"/\" is current directory");  // a camera already in stays
}

TEST(TetherState, TheShellsHandleReleasesWhileHoldersKeepTheRecord) {
    auto handle = tether::make_managed_tether_state();
    // An owner of the record that does not count as a copy of the handle: it keeps the memory
    // alive but does not hold back the release.
    std::shared_ptr<tether::TetherState> kept = handle->shared_from_this();
    tether::TetherSession session;
    const auto stop = session.stop.receiver();
    handle->session.set(std::move(session));

    auto copy = handle;  // a lookup's copy puts the release off until it goes too
    handle.reset();
    EXPECT_FALSE(stop.stop_requested());
    // The last copy of the handle goes here, which requests the stop and empties the session
    // although kept still points to the record.
    copy.reset();
    EXPECT_TRUE(stop.stop_requested());
    EXPECT_FALSE(kept->session.with([](auto& s) { return s.has_value(); }));
    kept->received_count.fetch_add(1);  // still a live record for the tasks that hold it
    EXPECT_EQ(kept->received_count.load(), 1U);
}

TEST(ChildProcess, AReapedChildIsNeitherSignalledNorWaitedForAgain) {
    ChildProcess tool = spawn_piped({"true"}).child;
    ASSERT_TRUE(eventually([&] { return tool.try_reap(); }));
    // Must leave the stored status alone: the checks below still see a normal exit with code 0,
    // not a death by SIGKILL.
    tool.kill_and_reap();
    ASSERT_TRUE(tool.wait_status());
    EXPECT_TRUE(WIFEXITED(*tool.wait_status()));
    EXPECT_EQ(WEXITSTATUS(*tool.wait_status()), 0);
}

TEST(ChildProcess, ARecordThatGoesTakesItsRunningChildWithIt) {
    pid_t pid = -1;
    {
        ChildProcess tool = spawn_piped({"sleep", "60"}).child;
        pid = tool.pid();
        // Destroyed first, as locals go in reverse order, so this record ends the child; the
        // emptied one after it must not touch the pid.
        ChildProcess moved = std::move(tool);  // the moved-from record owns nothing
    }
    EXPECT_TRUE(is_reaped(pid));

    ChildProcess tool = spawn_piped({"sleep", "60"}).child;
    tool.kill_and_reap();
    ASSERT_TRUE(tool.wait_status());
    // The status comes from the wait inside kill_and_reap, and shows that the signal ended the
    // child rather than sleep running out.
    EXPECT_TRUE(WIFSIGNALED(*tool.wait_status()));
    EXPECT_EQ(WTERMSIG(*tool.wait_status()), SIGKILL);
    tool.kill_and_reap();  // again: nothing to signal or wait for
    EXPECT_TRUE(tool.reaped());
}

}  // namespace
}  // namespace fl::testing

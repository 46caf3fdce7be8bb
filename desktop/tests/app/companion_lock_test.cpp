/*
 * Checks the lock that keeps a second companion app from starting, with real processes on both
 * sides. The test process or a Probe child takes the lock, then the other side tries, and the
 * tests compare the refusal text and the content of the lock file. Reading a line from a Probe
 * also waits until it has tried the lock, so no sleeps are needed. Teardown releases the lock
 * because the test process holds it, not the fixture, and it would carry over into the next test.
 */
#include "app/companion_lock.hpp"

#include "platform/state_file.hpp"
#include "support/scoped_home.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

namespace fl::app {
namespace {

namespace fs = std::filesystem;

// The probe binary in a process of its own, with a pipe to its stdin and one from its stdout.
class Probe {
public:
    explicit Probe(std::vector<std::string> args) {
        int in[2];
        int out[2];
        // Close-on-exec keeps these descriptors out of the probe; only the copies made by dup2,
        // which do not carry the flag, survive the exec. Otherwise the probe would hold the write
        // end of its own stdin and never see it close.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv{const_cast<char*>(FL_LOCK_PROBE)};
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(FL_LOCK_PROBE, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = ::fdopen(out[0], "r");
    }
    // The order matters: closing the pipe is what ends the probe's read loop, so waiting before it
    // would block forever.
    ~Probe() {
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        if (stdout_) std::fclose(stdout_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Blocks until the probe writes a line or its output ends. The end gives an empty string, so a
    // probe that died fails the comparison instead of hanging the test.
    std::string line() {
        char buffer[1024];
        if (!std::fgets(buffer, sizeof buffer, stdout_)) return {};
        std::string text{buffer};
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    void kill_hard() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The process is already reaped, so the destructor must not wait for this number again.
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::FILE* stdout_ = nullptr;
};

class CompanionLock : public ::testing::Test {
protected:
    void TearDown() override { release_companion_lock(); }
    fs::path lock_file() const { return home_.path() / "Library/Application Support/Ferry Lane/companion.lock"; }
    testing::ScopedHome home_;
};

TEST_F(CompanionLock, StaleFileFromACrashIsTakenOverAndRewritten) {
    // The file names a holder but no process has it locked, as after a crash; its content alone
    // must not refuse the newcomer.
    ASSERT_TRUE(platform::write_state_file(lock_file(), "Ferry Lane Desktop (pid 99999)\n").has_value());
    ASSERT_TRUE(acquire_companion_lock().has_value());
    EXPECT_EQ(platform::read_state_file(lock_file()), fmt::format("Ferry Lane Desktop (pid {})", ::getpid()));
}

TEST_F(CompanionLock, SecondProcessIsRefusedNamingTheHolder) {
    ASSERT_TRUE(acquire_companion_lock().has_value());
    Probe second({});
    EXPECT_EQ(second.line(),
              fmt::format("error: Ferry Lane Desktop can\u2019t start because Ferry Lane Desktop (pid {}) is already "
                          "running. Quit the other app, then try again.",
                          ::getpid()));
}

TEST_F(CompanionLock, HolderThatWroteNothingIsNamedGenerically) {
    // Nothing at all, only white space, and bytes that are not valid UTF-8: none of them can name
    // the holder.
    for (const char* content : {"", "  \n\t ", "\xff\xfe not text"}) {
        // A new holder for each content. It ends with the turn, which frees the lock for the next
        // one.
        Probe holder({});
        ASSERT_EQ(holder.line(), "ok");
        // Rewrite the content behind the holder's back; the lock stays with it.
        int fd = ::open(lock_file().c_str(), O_WRONLY | O_TRUNC);
        ASSERT_EQ(::write(fd, content, std::strlen(content)), static_cast<ssize_t>(std::strlen(content)));
        ::close(fd);
        auto refused = acquire_companion_lock();
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(),
                  "Ferry Lane Desktop can\u2019t start because another Ferry Lane companion app is already running. "
                  "Quit the other app, then try again.");
    }
}

TEST_F(CompanionLock, ReleaseLetsAnotherProcessTakeItWhileWeRun) {
    ASSERT_TRUE(acquire_companion_lock().has_value());
    release_companion_lock();
    release_companion_lock();  // a second release does nothing
    Probe second({});
    EXPECT_EQ(second.line(), "ok");
    EXPECT_EQ(platform::read_state_file(lock_file()), fmt::format("Ferry Lane Desktop (pid {})", second.pid()));
}

TEST_F(CompanionLock, ChildProcessesDoNotKeepTheLockAfterTheHolderDies) {
    Probe holder({"spawn-child"});
    const std::string child_line = holder.line();
    ASSERT_TRUE(child_line.starts_with("child ")) << child_line;
    // For "child 4242" the six characters of "child " are skipped and 4242 is read.
    const pid_t child = std::stoi(child_line.substr(6));
    ASSERT_EQ(holder.line(), "ok");
    // SIGKILL gives the holder no chance to release, and its child is still running when the lock
    // is tried next, so a descriptor the child had inherited would show as a refusal.
    holder.kill_hard();
    auto taken = acquire_companion_lock();
    ::kill(child, SIGKILL);
    EXPECT_TRUE(taken.has_value()) << taken.error();
}

TEST_F(CompanionLock, MissingHomeFails) {
    ::unsetenv("HOME");
    auto refused = acquire_companion_lock();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "HOME is not set");
}

TEST_F(CompanionLock, UncreatableFolderIsReported) {
    // A plain file stands where the lock's path needs a folder, so the folders below it cannot be
    // made.
    ASSERT_TRUE(platform::write_state_file(home_.path() / "Library", "a file, not a folder").has_value());
    auto refused = acquire_companion_lock();
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("Could not create lock directory: ")) << refused.error();
}

}  // namespace
}  // namespace fl::app

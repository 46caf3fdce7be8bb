#include "platform/process_runner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fl::platform {
namespace {

using namespace std::chrono_literals;

std::expected<ProcessResult, std::string> run(std::vector<std::string> argv, std::string input = {},
                                              std::optional<std::chrono::milliseconds> limit = {}) {
    ProcessRequest request;
    request.argv = std::move(argv);
    request.input = std::move(input);
    request.time_limit = limit;
    return system_process_runner().run(request);
}

TEST(ProcessRunner, CapturesOutputErrorsAndStatus) {
    auto result = run({"sh", "-c", "printf out; printf err >&2; exit 3"});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->output, "out");
    EXPECT_EQ(result->errors, "err");
    EXPECT_EQ(result->exit_status, 3);
    EXPECT_FALSE(result->succeeded());
}

TEST(ProcessRunner, ArgumentsAreNeverInterpretedByAShell) {
    auto result = run({"printf", "%s", "$(touch /tmp/never); `id`"});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->output, "$(touch /tmp/never); `id`");
}

TEST(ProcessRunner, FeedsStandardInputLargerThanAPipe) {
    const std::string input(1 << 20, 'x');
    auto result = run({"wc", "-c"}, input);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(std::stoul(result->output), input.size());
}

TEST(ProcessRunner, TimeLimitKillsTheChild) {
    const auto started = std::chrono::steady_clock::now();
    auto result = run({"sleep", "30"}, {}, 200ms);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ProcessRunner, MissingProgramIsAStartFailure) {
    auto result = run({"fl-no-such-program"});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("fl-no-such-program"), std::string::npos);
}

TEST(ProcessRunner, ChildGetsNoInheritedDescriptors) {
    // A descriptor opened without close-on-exec, as a careless library might.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    auto result = run({"sh", "-c", "ls /proc/self/fd"});
    ::close(leaked);
    ASSERT_TRUE(result.has_value());
    // 0, 1, 2 and the descriptor ls opens for the listing itself.
    EXPECT_EQ(result->output.find(std::to_string(leaked) + "\n"), std::string::npos) << result->output;
}

}  // namespace
}  // namespace fl::platform

// The warm ExifTool pool against the real program: arguments that a plain argument line would
// break arrive whole, a dead process is replaced, a hung one is killed at the limit.
#include "files/exiftool.hpp"

#include "files_fixture.hpp"
#include "support/scoped_env.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <thread>

namespace fl::files {
namespace {

using namespace fl::files::testing;
using fl::testing::TempFolder;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// write_file's temporary stream closes before this returns, so the script can be started at once;
// a file still open for writing could not be executed.
std::string make_script(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path.string();
}

TEST(ExifToolProgram, EnvironmentThenInstallPathsThenSearchPath) {
    TempFolder folder;
    const auto fake = make_script(folder / "exiftool", "exit 0");
    {
        fl::testing::ScopedEnv env{"EXIFTOOL", fake};
        EXPECT_EQ(exiftool_program(), fake);
    }
    // A variable naming a missing file is passed over, not returned, so the lookup goes on to its
    // last resort.
    fl::testing::ScopedEnv missing{"EXIFTOOL", (folder / "none").string()};
    // None of the three install paths exists on this machine, so the bare name is left.
    EXPECT_EQ(exiftool_program(), "exiftool");
}

TEST(ExifToolPool, ArgumentsArriveWholeWhateverTheyHold) {
    TempFolder folder;
    ExifToolPool pool{[] { return std::string{"exiftool"}; }};
    const auto escape = folder / "escaped.txt";
    // ExifTool reads a warm process's arguments one per line, dropping leading blanks and lines
    // that start with #. Sent raw, the second value would split into three arguments, and its -o
    // would name an output file.
    for (const std::string& value :
         {std::string{"  leading blanks"}, "line\n-o\n" + escape.string(), std::string{"#hash"}, std::string{"$HOME @all"},
          "both\n$HOME\n-o\n" + escape.string(), std::string{"back\\slash \"quoted\" tab\there"}}) {
        SCOPED_TRACE(value);
        auto run = pool.run({"-echo", value});
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->status, 0);
        EXPECT_EQ(run->output, value + "\n");
        EXPECT_FALSE(fs::exists(escape));
    }
}

TEST(ExifToolPool, ReportsTheStatusAndKeepsCommandsApart) {
    ExifToolPool pool{[] { return std::string{"exiftool"}; }};
    auto missing = pool.run({"-j", "/no/such/photo.jpg"});
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->status, 1) << missing->output << "|" << missing->errors;
    EXPECT_EQ(missing->output, "");
    EXPECT_NE(missing->errors.find("File not found"), std::string::npos);
    // Parallel callers each get their own answer.
    std::vector<std::thread> threads;
    // Threads only count matches. A swapped reply shows up because the texts differ: "call 3\n"
    // handed to caller 7 is not counted, leaving the total below 12.
    std::atomic<int> right{0};
    for (int i = 0; i < 12; ++i)
        threads.emplace_back([&, i] {
            auto run = pool.run({"-echo", "call " + std::to_string(i)});
            if (run && run->output == "call " + std::to_string(i) + "\n") ++right;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(right.load(), 12);
}

TEST(ExifToolPool, ReplacesAProcessThatDied) {
    TempFolder folder;
    const auto pids = folder / "pids";
    // The shell records its own process id, then exec turns that same process into ExifTool.
    // Without exec the kill below would hit the shell and could leave ExifTool running.
    const auto program = make_script(folder / "exiftool", "echo $$ >> " + pids.string() + "\nexec exiftool \"$@\"");
    ExifToolPool pool{[&] { return program; }, 1};
    ASSERT_EQ(pool.run({"-echo", "one"})->output, "one\n");
    const auto first = std::stoi(read_file(pids));
    ::kill(first, SIGKILL);
    // The pause lets the kill take effect, so the next run meets a process that is already dead.
    std::this_thread::sleep_for(100ms);
    auto again = pool.run({"-echo", "two"});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->output, "two\n");
}

TEST(ExifToolPool, KillsAProcessThatDoesNotAnswerInTime) {
    TempFolder folder;
    // Sleeping 30 seconds outlasts both the 300 ms limit and the 5 s bound below, so a quick
    // return can only come from the limit.
    const auto program = make_script(folder / "exiftool", "exec sleep 30");
    ExifToolPool pool{[&] { return program; }, 1, 300ms};
    const auto started = std::chrono::steady_clock::now();
    auto run = pool.run({"-ver"});
    ASSERT_TRUE(run.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(run->errors, kNoAnswerText);
    // The sentence is fixed text: it says 60 seconds although this pool waits 300 ms.
    EXPECT_EQ(run_exiftool(pool, {"-ver"}).error(), "ExifTool could not read this photo. ExifTool did not answer within 60 seconds.");
}

TEST(RunExifTool, TextsOfItsFailures) {
    ExifToolPool missing{[] { return std::string{"/nonexistent/exiftool"}; }};
    EXPECT_EQ(run_exiftool(missing, {"-ver"}).error(), kExifToolMissingText);
    ExifToolPool real{[] { return std::string{"exiftool"}; }};
    EXPECT_EQ(run_exiftool(real, {"-j", "/no/such.jpg"}).error(),
              "ExifTool could not read this photo. Error: File not found - /no/such.jpg");
    // Blank runs and line breaks become one space, the ends are trimmed, and the invalid UTF-8
    // byte becomes U+FFFD, three bytes long.
    EXPECT_EQ(error_details("  a\n\n b \xff ", 240), "a b \xef\xbf\xbd");
    EXPECT_EQ(error_details(std::string(300, 'x'), 240).size(), 240U);
}

}  // namespace
}  // namespace fl::files

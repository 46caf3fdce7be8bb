// The USB tool bridge: strict line decoding, what each line does to the tether state and which
// events it sends, the line reader over a real pipe, and the tool started as a real child.
#include "support/recording_events.hpp"
#include "support/temp_folder.hpp"
#include "tether/usb_helper_event.hpp"
#include "tether/usb_tool.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace fl::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

TEST(UsbLineDecoding, AcceptsOnlyWellFormedObjects) {
    struct Case {
        std::string line;
        bool accepted;
    };
    // Unknown keys, outer spaces and a null size pass, but event must be present and be a string.
    // A size must fit 64 unsigned bits: 18446744073709551615 is the largest accepted, and one more
    // is refused. A repeated key, trailing text or a top-level array also refuses the line.
    const std::vector<Case> cases = {
        {R"({"event":"file","name":"a.jpg","path":"/t/a.jpg","size":12,"extra":[1]})", true},
        {R"(  {"size":null,"event":"status"}  )", true},
        {R"({"event":"file","size":18446744073709551615})", true},
        {"", false},
        {"plain text", false},
        {R"({"state":"ready"})", false},
        {R"({"event":null})", false},
        {R"({"event":"file","size":-1})", false},
        {R"({"event":"file","size":1.5})", false},
        {R"({"event":"file","size":"12"})", false},
        {R"({"event":"file","size":18446744073709551616})", false},
        {R"({"event":"file","name":7})", false},
        {R"({"event":"file","event":"status"})", false},
        {R"({"event":"file"} x)", false},
        {R"(["event","file"])", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tether::decode_usb_helper_event(c.line).has_value(), c.accepted) << c.line;
    EXPECT_EQ(tether::decode_usb_helper_event(R"({"event":"file","size":5})")->size, 5u);
}

// Applies lines directly to a state, with no child process. The default generation 0 equals that
// of a new state, so lines count as current unless a test says otherwise.
struct BridgeFixture : ::testing::Test {
    std::shared_ptr<tether::TetherState> state = std::make_shared<tether::TetherState>();
    RecordingEvents events;
    platform::FakeClock clock;

    void apply(const std::string& line, std::uint32_t generation = 0) {
        tether::apply_usb_helper_event(*state, events, clock, line, generation);
    }
    std::vector<Json> payloads(const std::string& name) const {
        std::vector<Json> found;
        for (auto& e : events.events())
            if (e.name == name) found.push_back(e.payload);
        return found;
    }
};

TEST_F(BridgeFixture, StatusLinesMoveTheCameraState) {
    struct Step {
        std::string line;
        std::string state;
        Json name;
        Json message;
    };
    // All steps run on one state, so their order matters. A line without a name keeps the earlier
    // one, as "Z 8" shows; waiting clears it even when the line carries a name; an empty name on a
    // connected line becomes "Camera". The message is taken from the line itself and is null when
    // absent or empty. A missing state reads as connecting.
    const std::vector<Step> steps = {
        {R"({"event":"status","state":"connecting","name":"Z 8","message":"Connecting"})", "connecting", "Z 8", "Connecting"},
        {R"({"event":"status","state":"ready"})", "ready", "Z 8", nullptr},
        {R"({"event":"status","state":"READY","message":""})", "ready", "Z 8", nullptr},
        {R"({"event":"status","state":"waiting","name":"Z 8"})", "waiting", nullptr, nullptr},
        {R"({"event":"status","state":"connected","name":""})", "ready", "Camera", nullptr},
        {R"({"event":"status","state":"opening","name":"R5"})", "connecting", "R5", nullptr},
        {R"({"event":"status"})", "connecting", "R5", nullptr},
    };
    for (const auto& step : steps) apply(step.line);
    const auto sent = payloads("tether-camera");
    // One event per line, including lines that change nothing, so sent[i] belongs to steps[i].
    ASSERT_EQ(sent.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(sent[i]["state"], steps[i].state) << steps[i].line;
        EXPECT_EQ(sent[i]["connected"], steps[i].state == "ready") << steps[i].line;
        EXPECT_EQ(sent[i]["name"], steps[i].name) << steps[i].line;
        EXPECT_EQ(sent[i]["message"], steps[i].message) << steps[i].line;
    }
    EXPECT_EQ(state->detail.copy(), "Connecting");  // empty messages left it alone
}

TEST_F(BridgeFixture, FileAndErrorLines) {
    // A file line with no fields still counts as a photo; the event then carries the name "photo",
    // an empty path and size 0.
    apply(R"({"event":"file"})");
    apply(R"({"event":"file","name":"DSC_1.JPG","path":"/t/DSC_1.JPG","size":123})");
    apply(R"({"event":"error","message":"Card full"})");
    // An empty message must not wipe the "Card full" set by the line before.
    apply(R"({"event":"error","message":""})");
    // The event name is matched with its case, unlike the state value, where READY works: this
    // line adds no third file.
    apply(R"({"event":"File","name":"x"})");
    const auto files = payloads("tether-file-received");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], (Json{{"name", "photo"}, {"path", ""}, {"size", 0}, {"at", clock.unix_millis()}}));
    EXPECT_EQ(files[1]["size"], 123);
    EXPECT_EQ(state->received_count.load(), 2u);
    EXPECT_EQ(state->last_file_name.copy(), "DSC_1.JPG");
    EXPECT_EQ(state->detail.copy(), "Card full");
    // Error lines change the detail text but send no camera event.
    EXPECT_TRUE(payloads("tether-camera").empty());
}

TEST_F(BridgeFixture, LinesOfAnEarlierGenerationAreIgnored) {
    // The lines below carry generation 2 while the state is at 3, so they must neither send events
    // nor touch the count or the name.
    state->generation = 3;
    apply(R"({"event":"file","name":"old.jpg"})", 2);
    apply(R"({"event":"status","state":"ready","name":"Old"})", 2);
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(state->received_count.load(), 0u);
    EXPECT_EQ(state->camera_name.copy(), std::nullopt);
}

// Writes bytes into a pipe from another thread and collects the lines the reader passes on.
std::vector<std::string> read_through_pipe(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // The writing needs its own thread because a pipe holds a limited amount. Writing 200,000
    // bytes before reading would block for good with nobody draining the other end.
    std::thread writer([fd = ends[1], bytes] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // A write may take only part of the bytes, so done moves on by what was accepted and
            // the loop offers the rest.
            const auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        ::close(fd);
    });
    std::vector<std::string> lines;
    // Returns at end of file, which comes when the writer closes its end. If the reader gave up
    // early, the join below could wait forever on a blocked write.
    tether::read_tool_lines(ends[0], [&](std::string_view line) { lines.emplace_back(line); });
    writer.join();
    ::close(ends[0]);
    return lines;
}

TEST(UsbLineReader, SplitsLinesAndKeepsDrainingPastBadOnes) {
    // The carriage return before a newline is dropped, an empty line is passed on as an empty
    // string, and a last line without a newline still counts.
    EXPECT_EQ(read_through_pipe("one\r\ntwo\n\nlast"), (std::vector<std::string>{"one", "two", "", "last"}));
    // A line that is not UTF-8, or far too long, is skipped; the lines after it still come, and
    // the writer is never left blocked on a full pipe.
    const std::string flood(tether::kMaxToolLine + 10, 'x');
    // The expected list leaves out the 200,000 y characters as well as the flood, and c arrives
    // although it follows them without a closing newline.
    EXPECT_EQ(read_through_pipe("a\n\xff\xfe bad\n" + flood + "\nb\n" + std::string(200'000, 'y') + "\nc"),
              (std::vector<std::string>{"a", "b", "c"}));
}

// A stand-in for the tool beside a fake executable of ours: a shell script of the test's own.
struct ToolFixture : ::testing::Test {
    TempFolder folder;
    // Only its folder is ever created. The path serves to locate the tool, which is looked for
    // beside it.
    std::filesystem::path executable = folder / "bin" / "ferrylane-desktop";
    std::shared_ptr<tether::TetherState> state = std::make_shared<tether::TetherState>();
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();

    void write_tool(const std::string& body) {
        std::filesystem::create_directories(executable.parent_path());
        const auto tool = executable.parent_path() / tether::usb_tool_file_name();
        std::ofstream(tool) << "#!/bin/sh\n" << body;
        // The script needs the execute bit to be started; StartFailures takes it away again to
        // provoke the refusal.
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    }
    std::expected<tether::ChildProcess, std::string> start(std::uint32_t generation = 0) {
        return tether::start_usb_tool({executable, folder / "shots", true, 1700000000, generation},
                                      {state, events, &platform::system_clock()});
    }
    bool wait_for_events(std::size_t count) {
        // Polls up to 500 times at 10 ms, about 5 s, because the events arrive from the tool's
        // output while the test goes on.
        for (int i = 0; i < 500 && events->events().size() < count; ++i) std::this_thread::sleep_for(10ms);
        return events->events().size() >= count;
    }
};

TEST_F(ToolFixture, StartsTheToolWithItsArgumentsAndOnlyThreeDescriptors) {
    // A line that is not UTF-8 comes first: the reader skips it and goes on.
    write_tool("printf '\\377 not text\\n'\n"
               "printf '%s\\n' \"{\\\"event\\\":\\\"file\\\",\\\"name\\\":\\\"$2|$3\\\",\\\"path\\\":\\\"$1\\\"}\"\n"
               "echo oops >&2\nexec sleep 30\n");
    const int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec: must still not reach the tool
    auto tool = start();
    ::close(leaked);
    ASSERT_TRUE(tool) << tool.error();
    ASSERT_TRUE(wait_for_events(1));
    const auto file = events->events()[0].payload;
    // The script puts its second and third arguments into the name and its first into the path, so
    // this one event shows all three: the folder, "delete" for the true flag, and the session
    // start.
    EXPECT_EQ(file["name"], "delete|1700000000");
    EXPECT_EQ(file["path"], (folder / "shots").string());

    const auto proc = std::filesystem::path("/proc") / std::to_string(tool->pid());
    // The script ends in exec, so sleep takes over the same pid. The descriptors are read only
    // after the name has changed, since the shell may hold its script open on a further one until
    // then.
    for (int i = 0; i < 500; ++i) {
        std::ifstream comm(proc / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "sleep") break;
        std::this_thread::sleep_for(10ms);
    }
    std::set<std::string> fds;
    for (const auto& entry : std::filesystem::directory_iterator(proc / "fd")) fds.insert(entry.path().filename());
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
    // The tool's error output is thrown away, so the "oops" it writes goes nowhere.
    EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / "2"), "/dev/null");

    const pid_t pid = tool->pid();
    tool->kill_and_reap();
    // With the child already collected, waitpid has nothing to report and fails.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "reaped: no zombie left";
}

TEST_F(ToolFixture, StartFailures) {
    // No tool has been written yet, so there is no file to start and the error is the one for a
    // copy without the tool.
    auto missing = start();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "USB tethering is not included in this copy of Ferry Lane.");

    write_tool("exit 0\n");
    std::filesystem::permissions(executable.parent_path() / tether::usb_tool_file_name(),
                                 std::filesystem::perms::owner_read);
    // The file now exists but may only be read, so starting it fails and the system's reason
    // appears in brackets.
    auto refused = start();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Could not start USB tethering (Permission denied)");
}

}  // namespace
}  // namespace fl::testing

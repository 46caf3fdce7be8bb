#pragma once
// The USB camera tool as a child of ours: started from the folder of our executable with the
// tether folder, "delete" or "keep" and the session start, its standard output read line by
// line on a plain thread of its own. The stop kills it (SIGKILL) and reaps it; the reader then
// sees the end of the pipe and ends.
#include "platform/clock.hpp"
#include "platform/event_sink.hpp"
#include "tether/child_process.hpp"
#include "tether/tether_state.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace fl::tether {

// "camlink-" and the build's target name.
std::string usb_tool_file_name();

struct UsbToolStart {
    std::filesystem::path executable;  // our own program; the tool lies beside it
    std::filesystem::path folder;      // the tether folder, as the command received it
    bool delete_from_card = false;
    std::uint64_t session_start = 0;  // whole Unix seconds
    std::uint32_t generation = 0;     // after the start's increment
};

// What the reader thread holds for its whole life.
struct UsbReaderContext {
    std::shared_ptr<TetherState> state;
    std::shared_ptr<platform::EventSink> events;
    const platform::Clock* clock = &platform::system_clock();
};

// Starts the tool and its reader. The child's standard input is ours, its standard output a
// pipe whose read end only the reader holds, its standard error the null device, and no other
// descriptor of ours reaches it. Fails with the texts the tether start hands to the page.
std::expected<ChildProcess, std::string> start_usb_tool(const UsbToolStart& start, UsbReaderContext reader);

// Longest line the reader keeps; a longer one is dropped up to its line feed.
inline constexpr std::size_t kMaxToolLine = 64 * 1024;

// Reads lines from fd until the end of the stream or a read error: a line ends at "\n" (a "\r"
// before it dropped), a last line without one still counts, interrupted reads are repeated.
// Lines that are not UTF-8 or longer than the cap are skipped so that the tool's pipe keeps
// draining. Closes nothing.
void read_tool_lines(int fd, const std::function<void(std::string_view)>& on_line);

// The reader thread's body: every line goes to apply_usb_helper_event; closes fd at the end.
void read_usb_helper_output(UsbReaderContext context, platform::UniqueFd output, std::uint32_t generation);

}  // namespace fl::tether

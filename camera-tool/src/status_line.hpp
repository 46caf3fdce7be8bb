#pragma once
// The status lines camlink writes on standard output: one compact JSON object per line, each
// flushed at once so that the desktop application reads it the moment it is written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fl::camlink {

// One status line. Absent keys are left out of the JSON object.
struct UsbHelperEvent {
    std::string event;  // "status", "file" or "error"
    std::optional<std::string> state{};
    std::optional<std::string> name{};
    std::optional<std::string> path{};
    std::optional<std::int64_t> size{};
    std::optional<std::string> message{};
};

// The line's JSON text, keys in the order above, without a line feed. Text that is not valid
// UTF-8 is written with U+FFFD in place of the broken bytes.
std::string serialize(const UsbHelperEvent& event);

// Where lines go. Tests collect them; the tool writes them to standard output.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void write_line(std::string_view line) = 0;
};

// Writes each line and a line feed to standard output and flushes.
class StdoutSink final : public LineSink {
public:
    void write_line(std::string_view line) override;
};

}  // namespace fl::camlink

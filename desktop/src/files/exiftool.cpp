/*
 * Runs ExifTool commands on a bounded pool of warm processes and turns each result into output or
 * a message for the user. ExifToolPool::run converts the arguments to lines, borrows a process
 * through acquire and hands it back, or gives up its slot, through release. mutex_ guards idle_
 * and live_; live_ counts idle, borrowed and starting processes alike, so each successful acquire
 * needs exactly one release. run_exiftool works on top of any ExifTool implementation.
 */
#include "files/exiftool.hpp"

#include "files/exiftool_args.hpp"
#include "files/text_forms.hpp"
#include "platform/errors.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace fl::files {

namespace {

bool exists(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0;
}

// The arguments as lines, or none when one of them has no line form.
std::optional<std::vector<std::string>> argument_lines(const std::vector<std::string>& args) {
    std::vector<std::string> lines;
    lines.reserve(args.size());
    for (const auto& arg : args) {
        auto line = argument_line(arg);
        if (!line) return std::nullopt;
        lines.push_back(std::move(*line));
    }
    return lines;
}

bool holds_nul(const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (arg.find('\0') != std::string::npos) return true;
    return false;
}

}  // namespace

std::string exiftool_program() {
    if (const char* configured = std::getenv("EXIFTOOL"); configured && *configured && exists(configured))
        return configured;
    for (const char* candidate : {"/opt/homebrew/bin/exiftool", "/usr/local/bin/exiftool", "/opt/local/bin/exiftool"})
        if (exists(candidate)) return candidate;
    return "exiftool";
}

ExifToolPool::ExifToolPool(std::function<std::string()> program, std::size_t max_processes,
                           std::chrono::milliseconds limit)
    : program_(std::move(program)), max_processes_(max_processes), limit_(limit) {}

// Destroying idle_ ends the waiting processes. No run may still be in progress, because it would
// go on using the members.
ExifToolPool::~ExifToolPool() = default;

std::expected<std::unique_ptr<WarmExifTool>, StartFailure> ExifToolPool::acquire() {
    {
        std::unique_lock lock(mutex_);
        // There is no time limit here: with every slot borrowed, a caller waits until release or a
        // failed start wakes it.
        freed_.wait(lock, [&] { return !idle_.empty() || live_ < max_processes_; });
        if (!idle_.empty()) {
            auto process = std::move(idle_.back());
            idle_.pop_back();
            return process;
        }
        // The slot is taken under the lock but the process starts outside it, so a slow start does
        // not hold up other callers.
        ++live_;
    }
    auto started = WarmExifTool::start(program_());
    if (!started) {
        std::lock_guard lock(mutex_);
        --live_;
        freed_.notify_one();
        return std::unexpected(started.error());
    }
    return std::make_unique<WarmExifTool>(std::move(*started));
}

// Null means the process is gone and frees its slot. Either way one waiter can proceed, so waking
// one is enough.
void ExifToolPool::release(std::unique_ptr<WarmExifTool> process) {
    std::lock_guard lock(mutex_);
    if (process) idle_.push_back(std::move(process));
    else --live_;
    freed_.notify_one();
}

std::expected<ExifToolRun, StartFailure> ExifToolPool::run(const std::vector<std::string>& args) {
    // Argument vectors end each string at its first NUL, so the one-off run below would pass such
    // an argument cut short.
    if (holds_nul(args)) return std::unexpected(StartFailure{EINVAL});
    auto lines = argument_lines(args);
    // This process takes no slot, so it does not count towards max_processes_.
    if (!lines) return run_exiftool_once(program_(), args, limit_);
    // A process found dead before it took the command is replaced once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto process = acquire();
        if (!process) return std::unexpected(process.error());
        auto reply = (*process)->execute(*lines, limit_);
        if (reply.outcome == WarmExifTool::Outcome::Answered) {
            release(std::move(*process));
            return std::move(reply.run);
        }
        release(nullptr);
        // The command may already have been carried out in part, so it is not repeated.
        if (reply.outcome == WarmExifTool::Outcome::Failed) return std::move(reply.run);
    }
    return ExifToolRun{1, {}, "ExifTool stopped before it took the command."};
}

ExifTool& shared_exiftool() {
    static ExifToolPool pool;
    return pool;
}

std::string error_details(std::string_view errors, std::size_t max_chars) {
    const auto text = lossy_utf8(errors);
    std::string collapsed;
    bool in_space = false;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (space) {
            in_space = true;
            continue;
        }
        // A blank is written only ahead of a later visible character, which drops leading and
        // trailing ones: " Error:\n  bad " becomes "Error: bad".
        if (in_space && !collapsed.empty()) collapsed += ' ';
        in_space = false;
        collapsed += c;
    }
    // Cut at a character boundary, counting characters rather than bytes.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < collapsed.size(); ++i) {
        // UTF-8 continuation bytes do not count as characters. With a limit of 2, "aéb" is cut at
        // byte 3, leaving "aé".
        if ((static_cast<unsigned char>(collapsed[i]) & 0xC0U) == 0x80U) continue;
        if (chars++ == max_chars) return collapsed.substr(0, i);
    }
    return collapsed;
}

std::expected<std::string, std::string> run_exiftool(ExifTool& tool, const std::vector<std::string>& args) {
    auto run = tool.run(args);
    if (!run) {
        if (run.error().error == ENOENT) return std::unexpected(std::string{kExifToolMissingText});
        return std::unexpected("ExifTool could not start: " + platform::errno_text(run.error().error));
    }
    if (run->status == 0 || !run->output.empty()) return std::move(run->output);
    const auto details = error_details(run->errors, 240);
    if (details.empty()) return std::unexpected(std::string{"ExifTool could not read this photo."});
    return std::unexpected("ExifTool could not read this photo. " + details);
}

}  // namespace fl::files

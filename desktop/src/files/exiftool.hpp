#pragma once
// ExifTool for the metadata commands: where the program is, a pool of warm processes that
// answer one command each at a time, and the texts its failures read as.
#include "files/exiftool_process.hpp"

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fl::files {

inline constexpr std::string_view kExifToolMissingText =
    "ExifTool was not found. Install it with Homebrew (brew install exiftool) so captions, ratings, and color markers "
    "can be read.";

// EXIFTOOL when that path exists; else the first existing of the three install paths; else the
// bare name, found through the search path when it starts.
std::string exiftool_program();

// Runs ExifTool commands. Implementations may be called from several threads at once.
class ExifTool {
public:
    virtual ~ExifTool() = default;
    virtual std::expected<ExifToolRun, StartFailure> run(const std::vector<std::string>& args) = 0;
};

// Up to max_processes warm ExifTool processes, started when first needed. A process that dies
// is replaced by the next call; one that takes longer than the limit is killed.
class ExifToolPool final : public ExifTool {
public:
    explicit ExifToolPool(std::function<std::string()> program = exiftool_program, std::size_t max_processes = 4,
                          std::chrono::milliseconds limit = std::chrono::seconds{60});
    ~ExifToolPool() override;
    std::expected<ExifToolRun, StartFailure> run(const std::vector<std::string>& args) override;

private:
    std::expected<std::unique_ptr<WarmExifTool>, StartFailure> acquire();
    void release(std::unique_ptr<WarmExifTool> process);

    std::function<std::string()> program_;
    std::size_t max_processes_;
    std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<WarmExifTool>> idle_;
    std::size_t live_ = 0;
};

// The process-wide pool.
ExifTool& shared_exiftool();

// Standard output of a run that counts as successful (exit status 0, or any output at all), or
// the user's text: missing program, start failure, or "ExifTool could not read this photo."
// with standard error's first 240 characters.
std::expected<std::string, std::string> run_exiftool(ExifTool& tool, const std::vector<std::string>& args);

// Standard error as one line: invalid UTF-8 replaced, runs of white space made one blank, cut.
std::string error_details(std::string_view errors, std::size_t max_chars);

}  // namespace fl::files

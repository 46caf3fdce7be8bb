#pragma once
// Small helpers the file suites share: writing and reading whole files, running a program.
#include "platform/process_runner.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fl::files::testing {

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream{path, std::ios::binary} << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs a program and answers its standard output; a failure to start or a non-zero status
// fails the test.
inline std::string run_program(std::vector<std::string> argv) {
    platform::ProcessRequest request;
    request.argv = std::move(argv);
    request.time_limit = std::chrono::seconds{60};
    auto result = platform::system_process_runner().run(request);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
    if (!result) return {};
    EXPECT_EQ(result->exit_status, 0) << request.argv.front() << ": " << result->errors;
    return result->output;
}

}  // namespace fl::files::testing

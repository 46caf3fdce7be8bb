#pragma once
// A fresh folder under the system's temporary folder for the life of a test, removed with
// everything in it afterwards. Every suite makes its scratch space this way, so nothing is
// left behind and no two tests (or two runs at once) share a path.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fl::testing {

class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "fl-test-") {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string{prefix} + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

}  // namespace fl::testing

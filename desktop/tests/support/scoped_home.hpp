#pragma once
// Points HOME at a fresh folder for the life of a test, so nothing touches the real home.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fl::testing {

class ScopedHome {
public:
    ScopedHome() {
        if (const char* old = std::getenv("HOME")) old_ = old;
        std::string pattern = (std::filesystem::temp_directory_path() / "fl-home-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        ::setenv("HOME", path_.c_str(), 1);
    }
    ~ScopedHome() {
        if (old_) ::setenv("HOME", old_->c_str(), 1);
        else ::unsetenv("HOME");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::optional<std::string> old_;
    std::filesystem::path path_;
};

}  // namespace fl::testing

#pragma once
// User defaults: small settings that persist across runs of one program, kept as one JSON
// object in a file. Every read sees the file as it is now, so two handles on the same file
// (or two processes) agree.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace fl::fileprovider {

class UserDefaults {
public:
    // Defaults kept in file; an empty path keeps them in memory only.
    explicit UserDefaults(std::filesystem::path file);

    // A missing key, a missing or unreadable file and a value that is neither a Boolean nor a
    // number all read as false.
    bool bool_for_key(std::string_view key) const;
    // Saves the whole object again; a failed save is logged and the value is kept in memory.
    void set_bool(std::string_view key, bool value);
    void remove(std::string_view key);

    const std::filesystem::path& file() const { return file_; }

private:
    // Both run under mutex_.
    std::string current_text() const;
    void store(std::string text);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::string memory_;  // the JSON text when there is no file, or when saving it failed
};

// The standard defaults of the running program: "Library/Preferences/{program name}.json"
// under the home folder (memory only when HOME is not set).
std::shared_ptr<UserDefaults> standard_user_defaults();

// Replaces the standard defaults for the rest of the process; nullptr goes back to the file.
void set_standard_user_defaults(std::shared_ptr<UserDefaults> defaults);

}  // namespace fl::fileprovider

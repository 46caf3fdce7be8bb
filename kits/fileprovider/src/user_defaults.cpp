/*
 * Keeps settings as the text of one JSON object, in a state file if there is a path and in memory
 * otherwise. Each lookup parses the current text afresh, and each change reads, edits and stores
 * the whole object under the instance's mutex. One shared instance is created on first request and
 * can be replaced.
 */
#include "fileprovider/user_defaults.hpp"

#include <errno.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/paths.hpp"
#include "platform/state_file.hpp"

namespace fl::fileprovider {
namespace {

std::mutex standard_mutex;
std::shared_ptr<UserDefaults> standard_defaults;

nlohmann::json parse_object(const std::string& text) {
    // With exceptions turned off, broken text yields a discarded value. That is no object, so it
    // ends up as an empty one, just as valid text like [1] does.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

std::filesystem::path standard_file() {
    auto home = platform::home_folder();
    // An empty path makes the defaults live in memory alone.
    if (!home) return {};
    return *home / "Library" / "Preferences" / (std::string(program_invocation_short_name) + ".json");
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

// The caller must hold mutex_.
std::string UserDefaults::current_text() const {
    // After a failed save the value in memory is the newer one.
    if (file_.empty() || !memory_.empty()) return memory_;
    return platform::read_state_file(file_);
}

void UserDefaults::store(std::string text) {
    if (!file_.empty()) {
        auto saved = platform::write_state_file(file_, text);
        if (saved) {
            // Clearing the memory copy makes the file the source again for current_text().
            memory_.clear();
            return;
        }
        std::fprintf(stderr, "[fileprovider] Could not save user defaults: %s\n", saved.error().c_str());
    }
    // Reached without a file or after a failed save. Later changes build on this text, so the next
    // successful save includes them.
    memory_ = std::move(text);
}

bool UserDefaults::bool_for_key(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto object = parse_object(current_text());
    const auto found = object.find(key);
    if (found == object.end()) return false;
    if (found->is_boolean()) return found->get<bool>();
    // A stored 1 or 0.5 reads as true and 0 as false, while a string such as "true" reads as
    // false, like a missing key.
    if (found->is_number()) return found->get<double>() != 0.0;
    return false;
}

void UserDefaults::set_bool(std::string_view key, bool value) {
    std::lock_guard lock(mutex_);
    auto object = parse_object(current_text());
    object[std::string(key)] = value;
    store(object.dump());
}

void UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto object = parse_object(current_text());
    object.erase(std::string(key));
    store(object.dump());
}

std::shared_ptr<UserDefaults> standard_user_defaults() {
    std::lock_guard lock(standard_mutex);
    // After set_standard_user_defaults(nullptr) the next call builds a new instance here.
    if (!standard_defaults) standard_defaults = std::make_shared<UserDefaults>(standard_file());
    return standard_defaults;
}

void set_standard_user_defaults(std::shared_ptr<UserDefaults> defaults) {
    std::lock_guard lock(standard_mutex);
    standard_defaults = std::move(defaults);
}

}  // namespace fl::fileprovider

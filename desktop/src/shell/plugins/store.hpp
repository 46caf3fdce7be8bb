#pragma once
// The key-value store plug-in. One native object per store file, shared by every window; a
// change from any window is sent to every window as the event "store:change"
// {path, key, value, exists}. Saves are atomic (temporary file, fsync, rename) and the file is
// 0600 in a 0700 folder.
//
// Store paths come from pages, so they are confined: a relative path without ".." segments,
// resolved under the application's data folder.
//
// Loading never fails. A missing or empty file gives the defaults. A file that is not a JSON
// object is renamed aside to "<name>.unreadable-<UTC time>" (never over an earlier one), one
// "[store]" line goes to stderr, and the store starts from the defaults. A file that exists but
// cannot be read is left alone: the store starts from the defaults and save() refuses to
// replace it until a reload() reads it.
#include "platform/clock.hpp"
#include "shell/plugin.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace fl::shell::plugins {

class Store {
public:
    // The clock stamps moved-aside files; it must outlive the store.
    Store(std::filesystem::path file, Json defaults, const platform::Clock& clock = platform::system_clock());
    const std::filesystem::path& file() const { return file_; }

    void set(const std::string& key, Json value);
    std::optional<Json> get(const std::string& key) const;
    bool remove(const std::string& key);
    void clear();
    void reset();  // back to the defaults it was loaded with
    Json entries() const;  // the whole object
    std::expected<void, std::string> reload();
    std::expected<void, std::string> save() const;

private:
    struct Loaded {
        Json values = Json::object();
        std::optional<std::string> held;  // why save() must not replace the file
    };
    Loaded load_file() const;
    void apply(Loaded loaded);

    std::filesystem::path file_;
    Json defaults_;
    const platform::Clock* clock_;
    mutable std::mutex mutex_;
    Json values_;
    std::optional<std::string> held_;
};

class StorePlugin final : public Plugin {
public:
    // Store paths resolve under `folder` (created 0700 on the first save).
    explicit StorePlugin(std::filesystem::path folder);
    std::string_view name() const override { return "store"; }
    bool handle(Invocation& call, Shell& shell) override;

    // The shared object of a loaded store, or null (tests and back-end readers).
    std::shared_ptr<Store> loaded(const std::string& path) const;

private:
    std::expected<std::filesystem::path, std::string> confine(const std::string& path) const;
    void load(Invocation& call, Shell& shell);
    void get_store(Invocation& call, Shell& shell);

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
};

}  // namespace fl::shell::plugins

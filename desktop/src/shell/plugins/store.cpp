#include "shell/plugins/store.hpp"

#include "platform/state_file.hpp"
#include "shell/args.hpp"
#include "shell/shell.hpp"

#include <fmt/format.h>

namespace fl::shell::plugins {
namespace {

struct StoreHandle {
    std::shared_ptr<Store> store;
    std::string path;
    bool auto_save = false;
};

Json parse_object(const std::string& text) {
    auto json = Json::parse(text, nullptr, false);
    return json.is_object() ? json : Json::object();
}

}  // namespace

Store::Store(std::filesystem::path file, Json defaults)
    : file_(std::move(file)), defaults_(defaults.is_object() ? std::move(defaults) : Json::object()) {
    values_ = defaults_;
    const Json stored = parse_object(platform::read_state_file(file_));
    for (const auto& [key, value] : stored.items()) values_[key] = value;
}

void Store::set(const std::string& key, Json value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
}

std::optional<Json> Store::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool Store::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    return values_.erase(key) > 0;
}

void Store::clear() {
    std::lock_guard lock(mutex_);
    values_ = Json::object();
}

void Store::reset() {
    std::lock_guard lock(mutex_);
    values_ = defaults_;
}

Json Store::entries() const {
    std::lock_guard lock(mutex_);
    return values_;
}

std::expected<void, std::string> Store::reload() {
    auto fresh = parse_object(platform::read_state_file(file_));
    std::lock_guard lock(mutex_);
    values_ = defaults_;
    for (auto& [key, value] : fresh.items()) values_[key] = value;
    return {};
}

std::expected<void, std::string> Store::save() const {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text = values_.dump();
    }
    auto written = platform::write_state_file(file_, text, platform::FileMode::Private);
    if (!written) return std::unexpected(fmt::format("Could not save the store: {}", written.error()));
    return {};
}

StorePlugin::StorePlugin(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::shared_ptr<Store> StorePlugin::loaded(const std::string& path) const {
    auto file = confine(path);
    if (!file) return nullptr;
    std::lock_guard lock(mutex_);
    auto it = stores_.find(*file);
    return it == stores_.end() ? nullptr : it->second;
}

std::expected<std::filesystem::path, std::string> StorePlugin::confine(const std::string& path) const {
    const std::filesystem::path relative(path);
    if (path.empty() || relative.is_absolute() || path.find('\0') != std::string::npos)
        return std::unexpected(fmt::format("store path {} must be a relative file name", path));
    for (const auto& part : relative)
        if (part == "..") return std::unexpected(fmt::format("store path {} must stay inside the app data folder", path));
    return (folder_ / relative).lexically_normal();
}

void StorePlugin::load(Invocation& call, Shell& shell) {
    auto path = required_arg<std::string>(call, "path");
    if (!path) return call.responder.fail(path.error());
    auto options = optional_arg<Json>(call, "options");
    if (!options) return call.responder.fail(options.error());
    const Json opts = options->value_or(Json::object());
    auto file = confine(*path);
    if (!file) return call.responder.fail(file.error());
    std::shared_ptr<Store> store;
    {
        std::lock_guard lock(mutex_);
        auto& slot = stores_[*file];
        if (!slot) slot = std::make_shared<Store>(*file, opts.value("defaults", Json::object()));
        store = slot;
    }
    auto handle = std::make_shared<StoreHandle>(StoreHandle{store, *path, opts.value("autoSave", false)});
    call.responder.ok(shell.resources().add(handle));
}

bool StorePlugin::handle(Invocation& call, Shell& shell) {
    const std::string_view op = std::string_view(call.command).substr(call.command.find('.') + 1);
    if (op == "load") return load(call, shell), true;
    if (op == "get_store") {
        auto path = required_arg<std::string>(call, "path");
        if (!path) return call.responder.fail(path.error()), true;
        auto store = loaded(*path);
        if (!store) return call.responder.ok(nullptr), true;
        return call.responder.ok(shell.resources().add(std::make_shared<StoreHandle>(StoreHandle{store, *path, false}))), true;
    }
    auto rid = required_arg<std::uint32_t>(call, "rid");
    if (!rid) return call.responder.fail(rid.error()), true;
    auto handle = shell.resources().get<StoreHandle>(*rid);
    if (!handle) return call.responder.fail("store handle is not loaded"), true;
    Store& store = *handle->store;

    auto changed = [&](const std::string& key, std::optional<Json> value) {
        shell.emit("store:change", {{"path", handle->path}, {"key", key}, {"value", value.value_or(nullptr)},
                                    {"exists", value.has_value()}});
        if (handle->auto_save)
            if (auto saved = store.save(); !saved) return call.responder.fail(saved.error());
        call.responder.ok();
    };
    auto key = [&]() { return required_arg<std::string>(call, "key"); };

    if (op == "set") {
        auto k = key();
        if (!k) return call.responder.fail(k.error()), true;
        auto value = required_arg<Json>(call, "value");
        if (!value) return call.responder.fail(value.error()), true;
        store.set(*k, *value);
        return changed(*k, *value), true;
    }
    if (op == "get" || op == "has") {
        auto k = key();
        if (!k) return call.responder.fail(k.error()), true;
        auto value = store.get(*k);
        if (op == "has") return call.responder.ok(value.has_value()), true;
        return call.responder.ok(Json::array({value.value_or(nullptr), value.has_value()})), true;
    }
    if (op == "delete") {
        auto k = key();
        if (!k) return call.responder.fail(k.error()), true;
        const bool removed = store.remove(*k);
        if (removed) shell.emit("store:change", {{"path", handle->path}, {"key", *k}, {"value", nullptr}, {"exists", false}});
        return call.responder.ok(removed), true;
    }
    if (op == "clear" || op == "reset") {
        const auto before = store.entries();
        op == "clear" ? store.clear() : store.reset();
        const auto after = store.entries();
        for (const auto& [k, v] : before.items())
            if (!after.contains(k)) shell.emit("store:change", {{"path", handle->path}, {"key", k}, {"value", nullptr}, {"exists", false}});
        for (const auto& [k, v] : after.items())
            shell.emit("store:change", {{"path", handle->path}, {"key", k}, {"value", v}, {"exists", true}});
        return call.responder.ok(), true;
    }
    const Json all = store.entries();
    if (op == "keys" || op == "values" || op == "entries") {
        Json out = Json::array();
        for (const auto& [k, v] : all.items()) {
            if (op == "keys") out.push_back(k);
            else if (op == "values") out.push_back(v);
            else out.push_back(Json::array({k, v}));
        }
        return call.responder.ok(out), true;
    }
    if (op == "length") return call.responder.ok(all.size()), true;
    if (op == "reload") return (void)store.reload(), call.responder.ok(), true;
    if (op == "save") {
        auto saved = store.save();
        if (!saved) return call.responder.fail(saved.error()), true;
        return call.responder.ok(), true;
    }
    return false;
}

}  // namespace fl::shell::plugins

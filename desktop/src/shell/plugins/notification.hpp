#pragma once
// The notification plug-in. Permission is always granted on this desktop (the system has no
// per-application prompt); notify hands title and body to a NotificationBackend (libnotify on
// GTK, a recorder in tests).
#include "shell/plugin.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace fl::shell::plugins {

struct Notice {
    std::string title;
    std::string body;
};

class NotificationBackend {
public:
    virtual ~NotificationBackend() = default;
    virtual std::expected<void, std::string> show(const Notice& notice) = 0;
};

class RecordedNotifications final : public NotificationBackend {
public:
    std::expected<void, std::string> show(const Notice& notice) override {
        std::lock_guard lock(mutex_);
        shown_.push_back(notice);
        return {};
    }
    std::vector<Notice> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Notice> shown_;
};

class NotificationPlugin final : public Plugin {
public:
    explicit NotificationPlugin(std::shared_ptr<NotificationBackend> backend) : backend_(std::move(backend)) {}
    std::string_view name() const override { return "notification"; }
    bool handle(Invocation& call, Shell& shell) override;

private:
    std::shared_ptr<NotificationBackend> backend_;
};

}  // namespace fl::shell::plugins

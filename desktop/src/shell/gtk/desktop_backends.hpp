#pragma once
// The GTK adapters of the dialog and notification plug-ins.
#include "shell/plugins/dialog.hpp"
#include "shell/plugins/notification.hpp"

namespace fl::shell::gtk {

class GtkDialogs final : public plugins::DialogBackend {
public:
    void message(const plugins::MessageRequest& request, std::function<void(std::optional<std::string>)> done) override;
    void pick(const plugins::PickerRequest& request, std::function<void(std::vector<std::string>)> done) override;
};

// libnotify; needs a session bus with a notification service.
class LibnotifyNotifications final : public plugins::NotificationBackend {
public:
    explicit LibnotifyNotifications(const std::string& app_name);
    ~LibnotifyNotifications() override;
    std::expected<void, std::string> show(const plugins::Notice& notice) override;
};

}  // namespace fl::shell::gtk

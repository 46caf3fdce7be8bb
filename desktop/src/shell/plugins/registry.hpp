#pragma once
// The six plug-ins in their registration order: dialog, http, notification, process, store,
// updater. The http and updater slots are registered without operations for now, so their
// calls fail as unknown commands.
#include "shell/builder.hpp"
#include "shell/plugins/dialog.hpp"
#include "shell/plugins/notification.hpp"

#include <filesystem>
#include <memory>

namespace fl::shell::plugins {

struct PluginBackends {
    std::shared_ptr<DialogBackend> dialogs;
    std::shared_ptr<NotificationBackend> notifications;
    std::filesystem::path store_folder;
};

void register_plugins(ShellBuilder& builder, PluginBackends backends);

}  // namespace fl::shell::plugins

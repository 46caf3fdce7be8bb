#pragma once
// The six plug-ins in their registration order: dialog, http, notification, process, store,
// updater.
#include "shell/builder.hpp"
#include "shell/plugins/dialog.hpp"
#include "shell/plugins/notification.hpp"
#include "shell/plugins/updater.hpp"

#include <filesystem>
#include <memory>

namespace fl::shell::plugins {

struct PluginBackends {
    std::shared_ptr<DialogBackend> dialogs;
    std::shared_ptr<NotificationBackend> notifications;
    std::filesystem::path store_folder;
};

// The updater's empty option fields come from the compiled configuration.
void register_plugins(ShellBuilder& builder, PluginBackends backends, UpdaterOptions updater = {});

}  // namespace fl::shell::plugins

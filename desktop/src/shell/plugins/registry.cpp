/*
 * Adds the plug-ins to the builder in a fixed order, moving each backend and the store folder out
 * of the by-value argument into the plug-in that uses it.
 */
#include "shell/plugins/registry.hpp"

#include "shell/plugins/process.hpp"
#include "shell/plugins/store.hpp"

namespace fl::shell::plugins {

void register_plugins(ShellBuilder& builder, PluginBackends backends) {
    builder.plugin(std::make_unique<DialogPlugin>(std::move(backends.dialogs)))
        .plugin(std::make_unique<EmptyPlugin>("http"))
        .plugin(std::make_unique<NotificationPlugin>(std::move(backends.notifications)))
        .plugin(std::make_unique<ProcessPlugin>())
        .plugin(std::make_unique<StorePlugin>(std::move(backends.store_folder)))
        .plugin(std::make_unique<EmptyPlugin>("updater"));
}

}  // namespace fl::shell::plugins

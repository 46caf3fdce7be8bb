#pragma once
// The caption cache commands: arguments decoded here, the work done by the caption subsystem.
#include "app/app_context.hpp"
#include "shell/invocation.hpp"

namespace fl::app {

void caption_cache_root(AppContext& app, shell::Invocation& call);
void app_storage_usage(AppContext& app, shell::Invocation& call);
void clear_caption_cache(AppContext& app, shell::Invocation& call);
void prune_caption_cache(AppContext& app, shell::Invocation& call);

}  // namespace fl::app

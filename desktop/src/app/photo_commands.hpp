#pragma once
// The photo commands of the viewer and the caption work: previews, HEIF rendering and XMP
// embedding, and the viewer's actions. All run on the blocking pool; they wait for programs.
#include "app/app_context.hpp"
#include "files/viewer_actions.hpp"
#include "shell/invocation.hpp"

namespace fl::app {

void tether_image_preview(AppContext& app, shell::Invocation& call);
void render_heif_jpeg(AppContext& app, shell::Invocation& call);
void embed_heif_xmp(AppContext& app, shell::Invocation& call);
void tether_viewer_action(AppContext& app, shell::Invocation& call);

}  // namespace fl::app

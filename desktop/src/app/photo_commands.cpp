/*
 * Turns the arguments of the photo commands into calls on the files layer. Each handler reads its
 * arguments in order, answers with the first error and stops there, so a call is not answered
 * twice. The result then goes through one shared helper, which sends either the value as JSON or
 * the error.
 */
#include "app/photo_commands.hpp"

#include "files/heif_commands.hpp"
#include "files/photo_preview.hpp"
#include "shell/args.hpp"

namespace fl::app {

namespace {

using shell::optional_arg;
using shell::required_arg;

template <typename T>
void answer(shell::Invocation& call, const files::Answer<T>& result) {
    if (!result) return call.responder.fail(result.error());
    // A void result has no value to dereference, so the branch has to be chosen at compile time;
    // the caller gets an explicit null.
    if constexpr (std::is_void_v<T>) call.responder.ok(nullptr);
    else call.responder.ok(nlohmann::json(*result));
}

files::PreviewTools preview_tools() { return {files::system_image_converter(), files::shared_exiftool()}; }

}  // namespace

void tether_image_preview(AppContext&, shell::Invocation& call) {
    auto path = required_arg<std::string>(call, "path");
    if (!path) return call.responder.fail(path.error());
    auto edge = required_arg<std::uint32_t>(call, "maxEdge");
    if (!edge) return call.responder.fail(edge.error());
    auto cached = optional_arg<bool>(call, "cachedOnly");
    if (!cached) return call.responder.fail(cached.error());
    // cached is an optional inside an expected: a failed read has already been answered above, and
    // an absent argument counts as false, which gives CachedOnly::No.
    const auto mode = cached->value_or(false) ? files::CachedOnly::Yes : files::CachedOnly::No;
    answer(call, files::tether_image_preview(preview_tools(), *path, *edge, mode));
}

void render_heif_jpeg(AppContext&, shell::Invocation& call) {
    auto path = required_arg<std::string>(call, "path");
    if (!path) return call.responder.fail(path.error());
    const files::HeifTools tools{files::system_image_converter(), files::system_photo_programs(), files::shared_exiftool()};
    answer(call, files::render_heif_jpeg(tools, *path));
}

void embed_heif_xmp(AppContext&, shell::Invocation& call) {
    auto path = required_arg<std::string>(call, "path");
    if (!path) return call.responder.fail(path.error());
    auto xmp = required_arg<std::string>(call, "xmp");
    if (!xmp) return call.responder.fail(xmp.error());
    answer(call, files::embed_heif_xmp(files::shared_exiftool(), *path, *xmp));
}

void tether_viewer_action(AppContext&, shell::Invocation& call) {
    auto action = required_arg<std::string>(call, "action");
    if (!action) return call.responder.fail(action.error());
    auto paths = required_arg<std::vector<std::string>>(call, "paths");
    if (!paths) return call.responder.fail(paths.error());
    auto editor = optional_arg<std::string>(call, "editor");
    if (!editor) return call.responder.fail(editor.error());
    const files::ViewerTools tools{preview_tools(), files::system_viewer_desktop(), files::AirDropStaging::shared(),
                                   files::application_roots()};
    // editor is passed on still optional, and the action text is not checked here; both are left
    // to the files layer.
    answer(call, files::tether_viewer_action(tools, *action, *paths, *editor));
}

}  // namespace fl::app

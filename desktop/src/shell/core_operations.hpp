#pragma once
// The shell's own operation families that pages may call: event, app, window, webview, path,
// resources, image, menu and tray. Operations with no equivalent here answer
// "{name} is not supported on this platform".
#include "shell/invocation.hpp"

namespace fl::shell {

class ShellCore;

// Handles a call of one of those families (after the grant check); false for other names.
bool handle_core_operation(ShellCore& shell, Invocation& call);

}  // namespace fl::shell

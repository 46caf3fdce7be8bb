#pragma once
// Serves the embedded web interface on "ferrylane://app/…", registered as a secure scheme, with
// a strict Content-Security-Policy on every answer.
#include "config/embedded_file.hpp"

#include <webkit2/webkit2.h>

#include <span>

namespace fl::shell::gtk {

void register_app_scheme(WebKitWebContext* context, std::span<const config::EmbeddedFile> files);

}  // namespace fl::shell::gtk

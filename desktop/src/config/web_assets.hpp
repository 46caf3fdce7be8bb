#pragma once
// The web interface's build output, compressed into the program (library fl_web_assets).
#include "config/embedded_file.hpp"

#include <span>

namespace fl::config {

std::span<const EmbeddedFile> web_assets();

}  // namespace fl::config

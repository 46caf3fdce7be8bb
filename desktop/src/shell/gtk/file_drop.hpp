#pragma once
// Takes files dragged onto a web view from outside the app away from the page's own drag and
// drop and reports them step by step (see shell/window_file_drag.hpp), positions in device
// pixels. Drags that start in one of our web views (a photo tile, a text chip) stay the
// page's. GTK has no paths until it asks for the offer's data, so "enter" comes when the
// data arrives, and a leave GTK reports just before a drop is held back until it is clear no
// drop follows.
#include "shell/window_file_drag.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace fl::shell::gtk {

using FileDragReport = std::function<void(FileDragStep, const std::vector<std::string>& paths, int x, int y)>;

// The target lives as long as the view.
void attach_file_drop_target(WebKitWebView* view, FileDragReport report);

}  // namespace fl::shell::gtk

#pragma once
// The two dispatch queues our code uses. The main queue is serviced by the GLib main loop of
// the host process (the default main context), the way the desktop application's event loop
// services the main queue on macOS.
#include <functional>

namespace fl::fileprovider {

// Runs block on the thread that iterates the default GLib main context, after the blocks queued
// before it, and never inside this call. Safe from any thread.
void main_queue_async(std::function<void()> block);

// Runs block on a worker thread and returns at once.
void global_queue_async(std::function<void()> block);

}  // namespace fl::fileprovider

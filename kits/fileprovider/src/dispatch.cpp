#include "fileprovider/dispatch.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace fl::fileprovider {
namespace {

// A block must not take the queue's thread down with it.
void run_block(const std::function<void()>& block) noexcept {
    try {
        block();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[fileprovider] A queued block failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "[fileprovider] A queued block failed.\n");
    }
}

gboolean run_main_block(gpointer data) {
    run_block(*static_cast<std::function<void()>*>(data));
    return G_SOURCE_REMOVE;
}

void drop_main_block(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void main_queue_async(std::function<void()> block) {
    // Idle sources of one priority run in the order they were attached, which keeps the queue
    // first-in first-out; attaching wakes the loop when it sleeps in another thread.
    auto* owned = new std::function<void()>(std::move(block));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_main_block, owned, drop_main_block);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

void global_queue_async(std::function<void()> block) {
    std::thread([block = std::move(block)] { run_block(block); }).detach();
}

}  // namespace fl::fileprovider

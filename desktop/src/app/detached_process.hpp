#pragma once
// Starting a program without waiting for it (platform/detached_spawn.hpp), reaping it, and
// asking whether it has ended.
#include "platform/detached_spawn.hpp"

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace fl::app {

using platform::spawn_detached;
using platform::Streams;

// Starts the program and reaps it on a thread of its own, so that it never lingers as a zombie.
std::expected<void, std::string> spawn_and_forget(const std::vector<std::string>& argv);

enum class ChildState { Running, Ended, Unknown };
// Asks without blocking whether the child has ended (reaping it when it has); Unknown when the
// question itself fails.
ChildState poll_child(pid_t pid);

}  // namespace fl::app

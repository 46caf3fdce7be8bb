#pragma once
// Starting a program without waiting for it: argument vector only (never a shell), the three
// standard streams connected to /dev/null unless told, every other descriptor of ours closed on
// exec.
#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace fl::app {

enum class Streams { DevNull, Inherited };

// The started child's process id, or the system's text when it could not start. argv[0] is
// looked up on PATH when it has no slash.
std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                 Streams streams = Streams::DevNull);

// Starts the program and reaps it on a thread of its own, so that it never lingers as a zombie.
std::expected<void, std::string> spawn_and_forget(const std::vector<std::string>& argv);

enum class ChildState { Running, Ended, Unknown };
// Asks without blocking whether the child has ended (reaping it when it has); Unknown when the
// question itself fails.
ChildState poll_child(pid_t pid);

}  // namespace fl::app

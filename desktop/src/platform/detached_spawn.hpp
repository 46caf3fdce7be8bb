#pragma once
// Starting a program without waiting for it: argument vector only (never a shell), the three
// standard streams connected to /dev/null unless told, and no other descriptor of ours: every
// one from 3 up is closed in the child, so listening ports and connections die with us.
#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace fl::platform {

enum class Streams { DevNull, Inherited };

// The started child's process id, or the system's text when it could not start. argv[0] is
// looked up on PATH when it has no slash.
std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                 Streams streams = Streams::DevNull);

// Marks a descriptor close-on-exec, for sockets made by libraries that do not.
void set_close_on_exec(int fd);

}  // namespace fl::platform

#pragma once
// An upload's bytes from its data connection into its file.
#include <chrono>
#include <cstddef>
#include <string>

namespace fl::tether {

struct CopyResult {
    std::size_t total = 0;
    std::string error;  // empty when the camera closed the connection after its last byte
};

// Copies every byte from a connected socket into a file until the peer closes; gives up when no
// byte has come for idle. Blocks the calling thread.
CopyResult copy_to_file(int socket, int fd, std::chrono::milliseconds idle);

}  // namespace fl::tether

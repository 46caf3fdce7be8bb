#pragma once
// What the test process can read about itself from /proc: its memory and its open TCP
// connections, for tests of bounded memory and of connections that must really close.
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace fl::testing {

// A "VmRSS:"-style field of /proc/self/status in KiB, or -1.
inline long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
    return -1;
}

// Whether this process holds an established TCP connection from that local port.
inline bool connection_open(int local_port) {
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto port = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
            if (port == local_port && state == "01") return true;
        }
    }
    return false;
}

}  // namespace fl::testing

#pragma once
// What the test process can read about itself from /proc: its memory and its open TCP
// connections, for tests of bounded memory and of connections that must really close.
#include <filesystem>
#include <fstream>
#include <set>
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

// The inodes of the sockets this process holds open.
inline std::set<std::string> own_socket_inodes() {
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// Whether this process holds an established TCP connection from that local port. The kernel's
// tables list every socket of the machine's network, and under load another process's
// connection to somewhere else may come from the same port: only this process's own count.
inline bool connection_open(int local_port) {
    const auto own = own_socket_inodes();
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto port = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
            if (port == local_port && state == "01" && own.contains(inode)) return true;
        }
    }
    return false;
}

}  // namespace fl::testing

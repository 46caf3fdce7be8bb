/*
 * Serves scripted HTTP replies from one background thread, one connection and one request at a
 * time. The constructor opens the socket and starts the thread, which loops over accepting,
 * reading a request, recording it and sending the reply for its route. Tests script replies and
 * read the records from their own thread, so both sides go through one mutex. The destructor
 * closes the socket to end the loop and then joins.
 */
#pragma once
// A loopback server that answers each request with the bytes scripted for its route, for the
// byte-level cases the real bridge never produces (bodies that are not JSON, expired anchors,
// connections closed mid-reply). It records the request target of every call.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fl::finder_extension::testing {

class CannedBridge {
public:
    CannedBridge() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the system picks a free one and servers in parallel tests do not
        // collide; getsockname then tells which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 16);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, since the loop needs the listening socket.
        thread_ = std::thread([this] { serve(); });
    }
    ~CannedBridge() {
        // Shutting the socket down makes a blocked accept4 fail, which ends serve(); without that
        // the join would wait for another connection.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }

    std::uint16_t port() const { return port_; }

    // Bytes for a route (the target without its query); a JSON body with a status is the usual.
    void script(const std::string& route, std::string bytes) {
        const std::lock_guard hold{mutex_};
        // A later script for the same route replaces the earlier one, so a test can change the
        // reply between calls.
        replies_[route] = std::move(bytes);
    }
    // Wraps a body in a complete response. Connection: close matches answer(), which handles one
    // request and then gives up the connection.
    void json(const std::string& route, int status, const std::string& body) {
        script(route, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
    std::vector<std::string> targets() const {
        const std::lock_guard hold{mutex_};
        return targets_;
    }
    std::vector<std::string> bodies() const {
        const std::lock_guard hold{mutex_};
        return bodies_;
    }
    // The bodies of the requests whose target was exactly target, in order.
    std::vector<std::string> bodies_to(const std::string& target) const {
        const std::lock_guard hold{mutex_};
        std::vector<std::string> out;
        // The two lists grow together, so the same index means the same request. Targets are
        // compared with their query, unlike the routes used for scripting.
        for (std::size_t i = 0; i < targets_.size() && i < bodies_.size(); ++i)
            if (targets_[i] == target) out.push_back(bodies_[i]);
        return out;
    }

private:
    void serve() {
        while (!stopping_) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            answer(client);
            ::close(client);
        }
    }
    void answer(int client) {
        std::string request;
        char buffer[4096];
        std::size_t head_end = std::string::npos;
        // The head may arrive in pieces, so the whole text is searched again after each read. A
        // client that closes before the blank line is neither recorded nor answered.
        while (head_end == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<std::size_t>(got));
            head_end = request.find("\r\n\r\n");
        }
        // Stays zero when the head names no length; a match beyond head_end belongs to the body
        // and is ignored.
        std::size_t length = 0;
        if (const auto at = request.find("Content-Length: "); at != std::string::npos && at < head_end)
            length = std::stoul(request.substr(at + 16));
        // The 4 is the blank line's own bytes: with head_end at 100 and a length of 20, reading
        // goes on until 124 bytes are there.
        while (request.size() < head_end + 4 + length) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            // A body cut short is still recorded and answered, with what arrived.
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const auto first_space = request.find(' ');
        // For "POST /v1/share?x=1 HTTP/1.1" the spaces are at 4 and 18, so 13 characters from 5
        // give the target, and cutting at the question mark gives the route /v1/share.
        const std::string target = request.substr(first_space + 1, request.find(' ', first_space + 1) - first_space - 1);
        const std::string route = target.substr(0, target.find('?'));
        std::string reply;
        {
            // Recorded before the reply goes out, so a test that has its answer also finds the
            // call. The reply is copied so that sending needs no lock.
            const std::lock_guard hold{mutex_};
            targets_.push_back(target);
            bodies_.push_back(request.substr(head_end + 4));
            const auto found = replies_.find(route);
            reply = found == replies_.end() ? "HTTP/1.1 404 X\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}" : found->second;
        }
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    std::vector<std::string> targets_;
    std::vector<std::string> bodies_;
};

}  // namespace fl::finder_extension::testing

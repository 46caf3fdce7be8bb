#pragma once
// What the transfers of one client share: the name cache and TLS sessions (through a libcurl
// share object), and idle multi handles, which hold the open connections. Connections are
// kept per multi handle rather than in the share object because libcurl's shared connection
// cache is not safe across threads; a multi handle is used by one transfer at a time.
#include <curl/curl.h>

#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fl::net {

class ConnectionShare {
public:
    ConnectionShare();
    ~ConnectionShare();
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

    CURLSH* handle() const { return handle_; }

    struct Taken {
        CURLM* multi;  // null when out of memory
        bool to_origin;  // its last transfer went to the same origin
    };
    // An idle multi handle with its open connections, preferably one whose last transfer went
    // to origin ("scheme://host:port"), or a new one.
    Taken take_multi(std::string_view origin);
    // Back to the idle set once the transfer's easy handle, which went to origin, has been
    // removed from it.
    void give_back(CURLM* multi, std::string origin);

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    struct Idle {
        CURLM* multi;
        std::string origin;
    };

    CURLSH* handle_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
    std::mutex idle_mutex_;
    std::vector<Idle> idle_;  // oldest first
};

}  // namespace fl::net

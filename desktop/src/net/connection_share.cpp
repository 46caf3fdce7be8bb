#include "net/connection_share.hpp"

#include <algorithm>

namespace fl::net {

namespace {

// Idle multi handles kept per client: enough for every transfer slot of the upload engine to
// find its connection again, so parallel uploads do not pay a TLS handshake per file.
constexpr std::size_t kIdleMultis = 32;
constexpr long kConnectionsPerMulti = 4;

}  // namespace

ConnectionShare::ConnectionShare() : handle_(curl_share_init()) {
    if (handle_ == nullptr) return;
    curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &ConnectionShare::lock);
    curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &ConnectionShare::unlock);
    curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

ConnectionShare::~ConnectionShare() {
    for (const Idle& idle : idle_) curl_multi_cleanup(idle.multi);
    if (handle_ != nullptr) curl_share_cleanup(handle_);
}

ConnectionShare::Taken ConnectionShare::take_multi(std::string_view origin) {
    {
        std::lock_guard hold(idle_mutex_);
        if (!idle_.empty()) {
            // The most recent handle that went to the same place most likely still holds an
            // open connection there; any other one is still better than a new handle.
            auto found = std::find_if(idle_.rbegin(), idle_.rend(), [&](const Idle& idle) { return idle.origin == origin; });
            const auto chosen = found != idle_.rend() ? std::prev(found.base()) : std::prev(idle_.end());
            const Taken taken{chosen->multi, found != idle_.rend()};
            idle_.erase(chosen);
            return taken;
        }
    }
    CURLM* multi = curl_multi_init();
    if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kConnectionsPerMulti);
    return {multi, false};
}

void ConnectionShare::give_back(CURLM* multi, std::string origin) {
    CURLM* dropped = nullptr;
    {
        std::lock_guard hold(idle_mutex_);
        if (idle_.size() >= kIdleMultis) {
            dropped = idle_.front().multi;
            idle_.erase(idle_.begin());
        }
        idle_.push_back({multi, std::move(origin)});
    }
    // Closing connections outside the lock: it may send TLS close notifications.
    if (dropped != nullptr) curl_multi_cleanup(dropped);
}

void ConnectionShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<ConnectionShare*>(self)->mutexes_[static_cast<std::size_t>(data)].lock();
}

void ConnectionShare::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ConnectionShare*>(self)->mutexes_[static_cast<std::size_t>(data)].unlock();
}

}  // namespace fl::net

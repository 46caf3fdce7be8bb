#include "net/connection_share.hpp"

namespace fl::net {

namespace {

// Idle multi handles kept per client, and open connections kept per multi handle.
constexpr std::size_t kIdleMultis = 8;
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
    for (CURLM* multi : idle_) curl_multi_cleanup(multi);
    if (handle_ != nullptr) curl_share_cleanup(handle_);
}

CURLM* ConnectionShare::take_multi() {
    {
        std::lock_guard hold(idle_mutex_);
        if (!idle_.empty()) {
            CURLM* multi = idle_.back();
            idle_.pop_back();
            return multi;
        }
    }
    CURLM* multi = curl_multi_init();
    if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kConnectionsPerMulti);
    return multi;
}

void ConnectionShare::give_back(CURLM* multi) {
    {
        std::lock_guard hold(idle_mutex_);
        if (idle_.size() < kIdleMultis) {
            idle_.push_back(multi);
            return;
        }
    }
    curl_multi_cleanup(multi);
}

void ConnectionShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<ConnectionShare*>(self)->mutexes_[static_cast<std::size_t>(data)].lock();
}

void ConnectionShare::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ConnectionShare*>(self)->mutexes_[static_cast<std::size_t>(data)].unlock();
}

}  // namespace fl::net

#include "storage/transfer_client.hpp"

#include <cstdio>
#include <stdexcept>

namespace fl::storage {

namespace {

net::HttpClient build_transfer_client() {
    net::HttpClientOptions options;
    options.total_limit = kTransferTotalLimit;
    options.connect_limit = kTransferConnectLimit;
    options.redirects.max_hops = 0;
    if (auto client = net::HttpClient::create(std::move(options))) return std::move(*client);
    std::fputs("[storage] the transfer client could not be built with its settings; using the defaults\n", stderr);
    auto fallback = net::HttpClient::create({});
    // Creation fails only when the transfer library itself cannot start; nothing can be sent then.
    if (!fallback) throw std::runtime_error("Could not create HTTP client: " + fallback.error());
    return std::move(*fallback);
}

}  // namespace

const net::HttpClient& transfer_http_client() {
    static const net::HttpClient client = build_transfer_client();
    return client;
}

}  // namespace fl::storage

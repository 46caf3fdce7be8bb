#pragma once
// TransferHttpClient: the one HTTPS client of every Finder-drive storage transfer (single
// uploads, upload parts, streamed downloads, watch relays). One client keeps connections to
// the object store open between transfers.
#include "net/http_client.hpp"

#include <chrono>

namespace fl::storage {

inline constexpr std::chrono::milliseconds kTransferTotalLimit{600'000};
inline constexpr std::chrono::milliseconds kTransferConnectLimit{30'000};

// Built once, on first use, thread-safely: 600 s for a whole request unless the request sets
// its own limit, 30 s to connect, redirects never followed (the requests carry upload
// tokens). When those settings cannot be built, a client with the defaults is used instead.
const net::HttpClient& transfer_http_client();

}  // namespace fl::storage

#pragma once
// The one table from transfer failures to texts. Before the reply head a failure reads
// "error sending request: ...", while the body is read "error decoding response body: ...";
// callers match on those words and on the causes ("timed out", "connection reset", ...).
#include "net/http_request.hpp"

#include <curl/curl.h>

#include <string_view>

namespace fl::net {

HttpError describe_failure(HttpPhase phase, HttpFailure failure, std::string_view detail);
HttpError describe_curl_failure(HttpPhase phase, CURLcode code, std::string_view curl_detail);

}  // namespace fl::net

/*
 * Builds the HttpError for a failure, given either as a kind or as a libcurl code. A libcurl code
 * is first sorted into a kind and then takes the same path, so both share one set of words: a
 * prefix for the phase, then the cause.
 */
#include "net/http_failure.hpp"

namespace fl::net {

namespace {

std::string_view phase_words(HttpPhase phase) {
    return phase == HttpPhase::Request ? "error sending request: " : "error decoding response body: ";
}

// Kinds with a fixed text ignore detail, so matching on their words does not depend on what
// libcurl reported.
std::string cause_text(HttpFailure failure, std::string_view detail) {
    switch (failure) {
    case HttpFailure::InvalidRequest: return "invalid request: " + std::string{detail};
    case HttpFailure::Resolve: return "could not resolve host";
    case HttpFailure::Refused: return "connection refused";
    case HttpFailure::TimedOut: return "operation timed out";
    case HttpFailure::Tls: return "TLS handshake failed: " + std::string{detail};
    case HttpFailure::Reset: return "connection reset by peer";
    case HttpFailure::Closed: return "connection closed before the message completed";
    case HttpFailure::BodySource: return "could not read the request body: " + std::string{detail};
    case HttpFailure::Redirect:
    case HttpFailure::Consumer: return std::string{detail};
    case HttpFailure::Cancelled: return "cancelled";
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    case HttpFailure::Other: break;
    }
    return std::string{detail};
}

bool mentions(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

HttpFailure classify(CURLcode code, std::string_view detail) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailure::Resolve;
    case CURLE_COULDNT_CONNECT: return HttpFailure::Refused;
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return HttpFailure::Tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpFailure::InvalidRequest;
    case CURLE_READ_ERROR: return HttpFailure::BodySource;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return HttpFailure::Closed;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        // libcurl uses these codes for several kinds of lost connection, so only the text can tell
        // a reset apart. The match is case-sensitive: "Connection reset by peer" gives Reset, a
        // text with neither word gives Closed.
        if (mentions(detail, "reset") || mentions(detail, "104")) return HttpFailure::Reset;
        return HttpFailure::Closed;
    default: return HttpFailure::Other;
    }
}

}  // namespace

// Request with TimedOut gives "error sending request: operation timed out".
HttpError describe_failure(HttpPhase phase, HttpFailure failure, std::string_view detail) {
    return {phase, failure, std::string{phase_words(phase)} + cause_text(failure, detail)};
}

HttpError describe_curl_failure(HttpPhase phase, CURLcode code, std::string_view curl_detail) {
    // Without a detailed message libcurl's general text for the code stands in, both for sorting
    // and in the message.
    const std::string_view detail = curl_detail.empty() ? std::string_view{curl_easy_strerror(code)} : curl_detail;
    return describe_failure(phase, classify(code, detail), detail);
}

}  // namespace fl::net

/*
 * Decodes the arguments of one storage-server request, runs the request on the blocking pool and
 * answers with its result as JSON. Bad arguments are answered at once, before any work is queued.
 * Otherwise the invocation moves into the task, which gives the one answer later.
 */
#include "app/share_commands.hpp"

#include "shares/sftpgo_json_request.hpp"
#include "shell/args.hpp"

namespace fl::app {

namespace {

// Returns the error text, so an empty result means success and a filled field.
template <typename T>
std::optional<std::string> read_required(const shell::Invocation& call, std::string_view key, T& field) {
    auto value = shell::required_arg<T>(call, key);
    if (!value) return std::move(value.error());
    field = std::move(*value);
    return std::nullopt;
}

template <typename T>
std::optional<std::string> read_optional(const shell::Invocation& call, std::string_view key, std::optional<T>& field) {
    auto value = shell::optional_arg<T>(call, key);
    if (!value) return std::move(value.error());
    field = std::move(*value);
    return std::nullopt;
}

std::expected<shares::SftpgoJsonRequestArgs, std::string> read_args(const shell::Invocation& call) {
    shares::SftpgoJsonRequestArgs args;
    // The braced list is built before the loop starts, so all six reads run, in the order written,
    // and the earliest error is reported. Each error is a copy, because list elements are const
    // and could not be moved from.
    for (auto error : {read_required(call, "serverUrl", args.server_url), read_required(call, "endpoint", args.endpoint),
                       read_required(call, "method", args.method), read_optional(call, "apiKey", args.api_key),
                       read_optional(call, "accessToken", args.access_token), read_optional(call, "body", args.body)})
        if (error) return std::unexpected(std::move(*error));
    return args;
}

}  // namespace

void sftpgo_json_request(AppContext& app, shell::Invocation& call) {
    auto args = read_args(call);
    if (!args) return call.responder.fail(args.error());
    app.runtime.spawn_blocking([call = std::move(call), args = std::move(*args)]() mutable {
        auto answer = shares::sftpgo_json_request(args);
        if (!answer) return call.responder.fail(answer.error());
        call.responder.ok(nlohmann::json(std::move(*answer)));
    });
}

}  // namespace fl::app

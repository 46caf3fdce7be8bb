/*
 * Turns three page commands into calls of the storage subsystem: an upload, a download and a
 * server request. Each command fills an argument struct through ArgReader, answers a decoding
 * error at once, and otherwise queues the call on the blocking pool, where its result becomes the
 * answer as JSON. The two transfers are given the same transfer board; the server request does
 * without it.
 */
#include "app/storage_commands.hpp"

#include "shell/args.hpp"
#include "storage/download_remote_file.hpp"
#include "storage/sftpgo_user_request.hpp"
#include "storage/transfer_board.hpp"
#include "storage/upload_local_file.hpp"

namespace fl::app {

namespace {

// Reads each argument into its field in order; the first failure is the answer.
class ArgReader {
public:
    // Only a reference to the invocation is kept, so reading must be finished before the
    // invocation is moved into a pool task.
    explicit ArgReader(const shell::Invocation& call) : call_(call) {}

    template <typename T>
    ArgReader& required(std::string_view key, T& field) {
        // After an error the rest of the chain does nothing. If uploadUrl is missing, localPath
        // has been stored, authMode and later keys are not read, and the uploadUrl error is the
        // one answered.
        if (error_) return *this;
        if (auto value = shell::required_arg<T>(call_, key)) field = std::move(*value);
        else error_ = std::move(value.error());
        return *this;
    }
    template <typename T>
    ArgReader& optional(std::string_view key, std::optional<T>& field) {
        // Optional arguments obey the same stop: an error reported by optional_arg ends the chain
        // just as a missing required argument does.
        if (error_) return *this;
        if (auto value = shell::optional_arg<T>(call_, key)) field = std::move(*value);
        else error_ = std::move(value.error());
        return *this;
    }
    // Empty when each read so far succeeded. Check it before using the fields, since those after a
    // failed read keep their initial values.
    const std::optional<std::string>& error() const { return error_; }

private:
    const shell::Invocation& call_;
    std::optional<std::string> error_;
};

// Runs work on the blocking pool and answers with its result.
template <typename Work>
void answer_on_blocking_pool(AppContext& app, shell::Invocation& call, Work work) {
    // The task may run after the command has returned, so it owns both the invocation and the
    // work. Work must return an expected whose value converts to JSON and whose error the
    // responder accepts.
    app.runtime.spawn_blocking([call = std::move(call), work = std::move(work)]() mutable {
        auto result = work();
        if (!result) return call.responder.fail(result.error());
        call.responder.ok(nlohmann::json(std::move(*result)));
    });
}

}  // namespace

void upload_local_file(AppContext& app, shell::Invocation& call) {
    storage::UploadLocalFileArgs args;
    ArgReader read{call};
    read.required("localPath", args.local_path)
        .required("uploadUrl", args.upload_url)
        .required("authMode", args.auth_mode)
        .optional("accessToken", args.access_token)
        .optional("serverUrl", args.server_url)
        .optional("apiKey", args.api_key)
        .optional("expectedSize", args.expected_size)
        .optional("b2FileName", args.b2_file_name)
        .optional("progressId", args.progress_id);
    if (read.error()) return call.responder.fail(*read.error());
    // Moving args into the closure keeps the strings alive until the transfer ends; the closure
    // passes them on by reference to nothing in this function's frame.
    answer_on_blocking_pool(app, call, [args = std::move(args)] {
        return storage::upload_local_file(args, storage::transfer_board());
    });
}

void download_remote_file(AppContext& app, shell::Invocation& call) {
    storage::DownloadRemoteFileArgs args;
    ArgReader read{call};
    read.required("localPath", args.local_path)
        .required("downloadUrl", args.download_url)
        .required("authMode", args.auth_mode)
        .optional("accessToken", args.access_token)
        .optional("serverUrl", args.server_url)
        .optional("apiKey", args.api_key)
        .optional("expectedSize", args.expected_size)
        .optional("progressId", args.progress_id);
    // The return matters: going on would queue a transfer with half-filled arguments and answer
    // the call twice.
    if (read.error()) return call.responder.fail(*read.error());
    answer_on_blocking_pool(app, call, [args = std::move(args)] {
        return storage::download_remote_file(args, storage::transfer_board());
    });
}

// Takes the same credentials as the share request but reads no body argument.
void sftpgo_user_request(AppContext& app, shell::Invocation& call) {
    storage::SftpgoUserRequestArgs args;
    ArgReader read{call};
    read.required("serverUrl", args.server_url)
        .required("endpoint", args.endpoint)
        .required("method", args.method)
        .optional("apiKey", args.api_key)
        .optional("accessToken", args.access_token);
    if (read.error()) return call.responder.fail(*read.error());
    answer_on_blocking_pool(app, call, [args = std::move(args)] { return storage::sftpgo_user_request(args); });
}

}  // namespace fl::app

#pragma once
// Getting the sign-in result out of the pop-up and delivering it once to the main window as
// "memberstack-oauth-message". Rejections are "[oauth] " lines on standard error only.
#include "app/app_context.hpp"
#include "shell/invocation.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace fl::app {

// An object with a non-null "error", or a non-empty "tokens.accessToken" on itself, on "data"
// or on "data.data".
bool is_oauth_completion(const nlohmann::json& value);

// Percent-decodes; the text itself when the decoded bytes are not UTF-8.
std::string percent_decoded_or_same(std::string_view text);

// A fragment or read result: true when it held a completion, which was handed on.
bool handle_oauth_fragment(AppContext& app, std::string_view text);

// Emits the completion to "main" once per flow and hides the pop-up.
void forward_oauth_payload(AppContext& app, const nlohmann::json& candidate, const std::string& origin);

// The read script's result as the web view handed it back.
void on_payload_script_result(AppContext& app, const std::expected<nlohmann::json, std::string>& result);

// Evaluates the read script in the pop-up's page (on the main thread).
void read_popup_payload(AppContext& app);

// One read after the delay, on a reader of its own. Skip::WhileResetting ends the reader without
// reading when a new flow is resetting the pop-up by then.
enum class SkipRead { Never, WhileResetting };
void start_delayed_read(AppContext& app, std::chrono::milliseconds delay, SkipRead skip);

// The command: {data, origin}.
void forward_oauth_message(AppContext& app, shell::Invocation& call);

}  // namespace fl::app

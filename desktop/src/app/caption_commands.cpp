/*
 * Answers the caption cache commands by calling the caption subsystem and passing on either its
 * value or its error text. The three commands that report storage usage share one answering
 * helper.
 */
#include "app/caption_commands.hpp"

#include "caption/caption_cache.hpp"
#include "shell/args.hpp"

#include <cstdint>

namespace fl::app {

namespace {

void answer_usage(shell::Invocation& call, const caption::Answer<caption::StorageUsage>& usage) {
    if (!usage) return call.responder.fail(usage.error());
    // The usage is written out as text and parsed again, which gives the nlohmann::json value
    // handed to the responder.
    call.responder.ok(nlohmann::json::parse(caption::to_json(*usage).dump()));
}

}  // namespace

void caption_cache_root(AppContext&, shell::Invocation& call) {
    auto root = caption::caption_cache_root();
    if (!root) return call.responder.fail(root.error());
    call.responder.ok(*root);
}

void app_storage_usage(AppContext&, shell::Invocation& call) { answer_usage(call, caption::storage_usage()); }

void clear_caption_cache(AppContext&, shell::Invocation& call) { answer_usage(call, caption::clear_caption_cache()); }

void prune_caption_cache(AppContext&, shell::Invocation& call) {
    auto max_bytes = shell::required_arg<std::uint64_t>(call, "maxBytes");
    // A missing or mistyped limit is answered here, before anything is pruned.
    if (!max_bytes) return call.responder.fail(max_bytes.error());
    answer_usage(call, caption::prune_caption_cache(*max_bytes));
}

}  // namespace fl::app

/*
 * Sends a delete to the service and sorts the outcome by whether a reply came and, if so, by its
 * "mode" field.
 */
#include "storage/service_delete.hpp"

#include "storage/service_api.hpp"

namespace fl::storage {

bool is_b2_answer(const std::optional<nlohmann::json>& reply) {
    if (!reply || !reply->is_object()) return false;
    const auto mode = reply->find("mode");
    // A mode that is not a string compares unequal instead of throwing.
    return mode != reply->end() && *mode == "b2";
}

ServiceDelete service_delete(const StorageSession& session, std::string_view path) {
    const auto reply = app_api_post(session, "/api/storage/files", {{"action", "delete"}, {"path", path}});
    if (!reply) return ServiceDelete::Failed;
    return is_b2_answer(reply) ? ServiceDelete::Handled : ServiceDelete::NotHandled;
}

}  // namespace fl::storage

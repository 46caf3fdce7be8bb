#include "storage/service_delete.hpp"

#include "storage/service_api.hpp"

namespace fl::storage {

ServiceDelete service_delete(const StorageSession& session, std::string_view path) {
    const auto reply = app_api_post(session, "/api/storage/files", {{"action", "delete"}, {"path", path}});
    if (!reply) return ServiceDelete::Failed;
    if (!reply->is_object()) return ServiceDelete::NotHandled;
    const auto mode = reply->find("mode");
    return mode != reply->end() && *mode == "b2" ? ServiceDelete::Handled : ServiceDelete::NotHandled;
}

}  // namespace fl::storage

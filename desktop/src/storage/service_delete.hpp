#pragma once
// Deleting through the service web API: an account whose files live in the object store
// ("b2" mode) is changed by the service; for every other account the storage server is asked.
#include "storage/storage_session.hpp"

#include <nlohmann/json.hpp>

#include <optional>

#include <string_view>

namespace fl::storage {

enum class ServiceDelete {
    Handled,     // the service deleted the item ("mode": "b2")
    NotHandled,  // the service answered, but the storage server holds the item
    Failed,      // the service could not be asked
};

// The service answered a change with "mode": "b2": it made the change itself.
bool is_b2_answer(const std::optional<nlohmann::json>& reply);

// POSTs {"action": "delete", "path"} to /api/storage/files. Blocks the calling thread.
ServiceDelete service_delete(const StorageSession& session, std::string_view path);

}  // namespace fl::storage

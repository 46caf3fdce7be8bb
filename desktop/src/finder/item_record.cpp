#include "finder/item_record.hpp"

namespace fl::finder {

nlohmann::ordered_json item_record_json(const FinderItemRecord& record) {
    nlohmann::ordered_json object = {
        {"path", record.path},         {"name", record.name},     {"directory", record.directory},
        {"size", record.size},         {"mtime", record.mtime},   {"version", record.version},
        {"policy", record.policy},     {"presence", record.presence}, {"pinned", record.pinned},
        {"eager", record.eager},
    };
    if (record.upload_error) object["uploadError"] = *record.upload_error;
    return object;
}

nlohmann::ordered_json item_records_json(std::span<const FinderItemRecord> records) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    array.get_ref<nlohmann::ordered_json::array_t&>().reserve(records.size());
    for (const FinderItemRecord& record : records) array.push_back(item_record_json(record));
    return array;
}

}  // namespace fl::finder

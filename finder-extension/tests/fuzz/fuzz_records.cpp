// Arbitrary bytes through every reply decoder: none may crash, and what decodes keeps the
// promises callers rely on (anchors unsigned, optional lists absent only when the key is).
#include "bridge_records.hpp"
#include "streamed_records.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1U << 16U) return 0;
    const std::string_view input{reinterpret_cast<const char*>(data), size};
    using namespace fl::finder_extension;
    (void)decode_error_body(input);
    const auto streamed = streamed_list(pull_from_text(input), "items");
    const auto value = nlohmann::json::parse(input, nullptr, false);
    if (value.is_discarded()) {
        if (streamed) std::abort();
        return 0;
    }
    (void)decode_item_record(value);
    // Read while parsed or from the whole document, a listing decodes the same; only a repeated
    // "items" key, which the streamed reader refuses, may tell them apart.
    if (const auto whole = decode_list_response(value); streamed && (!whole || *whole != *streamed)) std::abort();
    (void)decode_policy_response(value);
    (void)decode_materialize_response(value);
    if (const auto anchor = decode_anchor_response(value); anchor && value["anchor"].get<double>() < 0) std::abort();
    if (const auto changes = decode_changes_response(value); changes && !value["updated"].is_array()) std::abort();
    if (const auto pending = decode_pending_response(value)) {
        const bool has_refresh = value.contains("refresh") && !value["refresh"].is_null();
        if (pending->refresh.has_value() != has_refresh) std::abort();
    }
    return 0;
}

// Every state-file reader over arbitrary bytes. Besides not crashing: a reader agrees with a
// plain document parse checked against the same shape, what it read writes back to text that
// the JSON library would write too, and that text reads back to the same value.
//
// A repeated key hides its earlier value from the document, while the readers still see it
// and refuse the file when it is the wrong shape. For such inputs a reader must give either
// nothing or exactly what the document's last values give.
#include "finder/state_codec.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fl::finder::Listings;
using fl::finder::PathSet;
using fl::finder::Pins;
using fl::finder::PresenceEntry;
using fl::finder::PresenceMap;
using nlohmann::json;

void check(bool ok) {
    if (!ok) std::abort();
}

std::size_t depth_of(const json& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const auto& child : value) deepest = std::max(deepest, depth_of(child));
    return value.is_structured() ? deepest + 1 : 0;
}

struct Document {
    json value;
    bool repeated_key = false;
};

Document document(std::string_view bytes) {
    Document doc;
    std::vector<std::set<std::string>> keys;  // one set per open object
    const json::parser_callback_t note_keys = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) keys.emplace_back();
        if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
        if (event == json::parse_event_t::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
            doc.repeated_key = true;
        return true;
    };
    doc.value = json::parse(bytes.begin(), bytes.end(), note_keys, false);
    if (doc.value.is_discarded() || depth_of(doc.value) > fl::finder::max_state_nesting) doc.value = json();
    return doc;
}

template <class Value>
void check_against(const Value& read, const Value& reference, const Document& doc) {
    check(read == reference || (doc.repeated_key && read.empty()));
}

Pins reference_pins(const json& value) {
    Pins pins;
    if (!value.is_object()) return {};
    for (const auto& [key, policy] : value.items()) {
        if (!policy.is_string()) return {};
        pins[key] = policy.get<std::string>();
    }
    return pins;
}

PathSet reference_paths(const json& value) {
    PathSet paths;
    if (!value.is_array()) return {};
    for (const auto& path : value) {
        if (!path.is_string()) return {};
        paths.insert(path.get<std::string>());
    }
    return paths;
}

Listings reference_listings(const json& value) {
    Listings listings;
    if (!value.is_object()) return {};
    for (const auto& [folder, listing] : value.items()) {
        const Pins items = reference_pins(listing);
        if (!listing.is_object() || items.size() != listing.size()) return {};
        listings[folder] = {items.begin(), items.end()};
    }
    return listings;
}

PresenceMap reference_presence(const json& value) {
    PresenceMap presence;
    if (!value.is_object()) return {};
    for (const auto& [path, entry] : value.items()) {
        if (!entry.is_object() || !entry.contains("state") || !entry["state"].is_string()) continue;
        PresenceEntry e;
        e.state = entry["state"].get<std::string>();
        if (e.state == "downloading") continue;
        if (entry.contains("version") && entry["version"].is_string()) e.version = entry["version"].get<std::string>();
        if (entry.contains("at") && entry["at"].is_number_unsigned()) e.at = entry["at"].get<std::uint64_t>();
        presence[path] = e;
    }
    return presence;
}

template <class Value, class Decode, class Encode>
void round_trip(const Value& value, Decode decode, Encode encode) {
    const auto text = encode(value);
    check(text.has_value());  // everything read was valid JSON text, so UTF-8
    check(decode(*text) == value);
    check(json::parse(*text).dump() == *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Document doc = document(bytes);

    const Pins pins = fl::finder::decode_pins(bytes);
    check_against(pins, reference_pins(doc.value), doc);
    round_trip(pins, fl::finder::decode_pins, fl::finder::encode_pins);

    const PathSet paths = fl::finder::decode_path_array(bytes);
    check_against(paths, reference_paths(doc.value), doc);
    round_trip(paths, fl::finder::decode_path_array, fl::finder::encode_path_array);

    const Listings listings = fl::finder::decode_listings(bytes);
    check_against(listings, reference_listings(doc.value), doc);
    round_trip(listings, fl::finder::decode_listings, fl::finder::encode_listings);

    const PresenceMap presence = fl::finder::decode_presence(bytes);
    check(presence == reference_presence(doc.value));  // entry by entry: the last value counts
    round_trip(presence, fl::finder::decode_presence, fl::finder::encode_presence);

    // Repeated keys inside a watch are refused, which a document parse cannot see; the
    // round trip still holds.
    round_trip(fl::finder::decode_watches(bytes), fl::finder::decode_watches, fl::finder::encode_watches);
    return 0;
}

// Arbitrary JSON through the listing-entry readers: the streaming one agrees with the document
// one on every text, and an entry they keep has a plain, trimmed name that makes a path of
// exactly one more segment, a size of -1 only for folders it marked so, and an mtime.
#include "bridge/bridge_text.hpp"
#include "finder/listing_entry.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(const nlohmann::json& entry) {
    const auto read = fl::finder::read_listing_entry(entry);
    if (!read) return;
    const std::string& name = read->name;
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) std::abort();
    if (fl::bridge::trim_unicode(name) != name) std::abort();
    if (read->size == -1 && !read->directory) std::abort();
    if (read->mtime.empty() && !(entry.contains("last_modified") && entry["last_modified"] == "")) std::abort();
    if (entry.contains("mode")) (void)fl::finder::read_mode(entry["mode"]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input{reinterpret_cast<const char*>(data), size};
    const auto value = nlohmann::json::parse(input, nullptr, false);
    // The streaming reader agrees with the document reader on every text.
    const auto streamed = fl::finder::read_listing_text(input);
    if (value.is_discarded() || !value.is_array()) {
        if (streamed) std::abort();
    } else if (!streamed || *streamed != fl::finder::read_listing_entries(value)) {
        std::abort();
    }
    if (value.is_discarded()) return 0;
    check(value);
    if (value.is_array())
        for (const auto& element : value) check(element);
    if (value.is_object()) (void)fl::finder::read_mode(value);
    return 0;
}

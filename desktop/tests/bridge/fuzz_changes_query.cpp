// Arbitrary bytes as the query of /v1/changes: the reader never fails, a folder it reads is a
// canonical Storage path, and a since it reads is the digits it was given.
#include "bridge/bridge_text.hpp"
#include "bridge/routes/changes_query.hpp"
#include "bridge/storage_path.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input{reinterpret_cast<const char*>(data), size};
    const auto query = fl::bridge::routes::read_changes_query(input);
    if (query.folder) {
        const auto again = fl::bridge::normalize_storage_path(*query.folder);
        if (*query.folder != "/Storage" && !query.folder->starts_with("/Storage/")) std::abort();
        if (query.folder->find('\0') != std::string::npos) std::abort();
        // Blanks are trimmed from the whole text only, so a folder ending in one may read shorter
        // a second time; any other folder reads the same again.
        if (fl::bridge::trim_unicode(*query.folder) == *query.folder && (!again || *again != *query.folder))
            std::abort();
    }
    if (query.since != 0 && fl::bridge::routes::read_anchor(std::to_string(query.since)) != query.since) std::abort();
    (void)fl::bridge::routes::read_anchor(input);
    return 0;
}

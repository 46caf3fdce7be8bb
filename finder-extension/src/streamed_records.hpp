#pragma once
// Reading a big reply while it is parsed: the elements of one list of the top-level object are
// decoded one at a time into records and never kept as JSON; the rest of the document is built
// as usual. The decoding rules are those of decode_item_record, element by element.
#include "bridge_records.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fl::finder_extension {

// The next bytes of a body into the buffer; 0 at its end. An error text ends the read.
using PullBytes = std::function<std::expected<std::size_t, std::string>(std::span<char>)>;

// Takes each record as soon as it is decoded.
using RecordTaker = std::function<void(FinderItemRecord&&)>;

// The records of the list under key of the top-level object, handed over one by one; then the
// document is checked as decode_list_response checks "items". One bad element, or the key twice
// (records already handed over could not be taken back), fails the whole reply, also after
// earlier records have been handed over.
std::expected<void, std::string> streamed_list(const PullBytes& pull, std::string_view key, const RecordTaker& taker);
std::expected<std::vector<FinderItemRecord>, std::string> streamed_list(const PullBytes& pull, std::string_view key);
PullBytes pull_from_text(std::string_view text);

}  // namespace fl::finder_extension

#pragma once
// Follows the structure of a listing text as a parser reports it, and keeps the four keys of
// each entry: every element of the top-level array that is an object becomes an entry from
// those keys as soon as it ends. Values of other keys, and elements that are no object, are
// passed over; a nested value under one of the four keys is kept whole (last_modified may be
// any JSON). Internal to the listing-text reader, which feeds it from a parser's events.
#include "finder/listing_entry.hpp"

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

namespace fl::finder {

class ListingFrames {
public:
    // Whether the top-level array has been opened; a value or an object before it means the
    // text is no listing.
    bool started() const { return !frames_.empty(); }
    bool was_array() const { return was_array_; }
    std::vector<ListingEntry> take() { return std::move(entries_); }

    // Where the next value is kept, or null when it is passed over. Only once started.
    nlohmann::json* value_slot();
    // Keeps a scalar value where it belongs; false when the text is no array.
    bool put(nlohmann::json value);
    // False when the text's top-level value is an object.
    bool open(bool object);
    bool close();  // always true: the parse goes on
    void key(std::string_view name);

private:
    enum class Frame {
        Top,    // the listing's array
        Entry,  // an object element of it
        Keep,   // a nested value under one of the entry's four keys
        Skip,   // anything else: passed over
    };
    enum class Slot { None, Name, Size, Mode, Modified };

    static Slot slot_of(std::string_view name);
    nlohmann::json* slot(Slot which);
    void start_entry();
    void finish_entry();

    std::vector<ListingEntry> entries_;
    bool was_array_ = false;
    std::vector<Frame> frames_;
    Slot field_ = Slot::None;
    // Reused from entry to entry, so a kept text usually lands in storage it already has.
    nlohmann::json name_, size_, mode_, modified_;
    bool seen_[5] = {};
    std::vector<nlohmann::json*> kept_;  // the nested values being kept, innermost last
    std::string nested_key_;
};

}  // namespace fl::finder

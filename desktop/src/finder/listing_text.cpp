// Listing texts read as they are parsed, so no document of the whole listing is ever built (a
// folder may hold tens of thousands of entries).
//
// A storage-server listing is megabytes of JSON, and reading it dominated a listing request.
// So a fast event parser reads it first, checked so that it accepts exactly the texts the JSON
// library accepts and reads the same values from them; whatever it refuses, or cannot read
// the same way, the JSON library's own event parser reads afresh. Both feed one ListingFrames.
#include "finder/listing_entry.hpp"
#include "finder/listing_frames.hpp"
#include "platform/utf8.hpp"

#include <nlohmann/json.hpp>
#include <rapidjson/reader.h>

#include <cstdint>
#include <vector>

namespace fl::finder {

namespace {

using json = nlohmann::json;

// The JSON library's event parser: the reader of record.
class LibraryEvents final : public json::json_sax_t {
public:
    explicit LibraryEvents(ListingFrames& frames) : frames_(frames) {}

    bool null() override { return value(json{}); }
    bool boolean(bool flag) override { return value(json(flag)); }
    bool number_integer(number_integer_t number) override { return value(json(number)); }
    bool number_unsigned(number_unsigned_t number) override { return value(json(number)); }
    bool number_float(number_float_t number, const string_t&) override { return value(json(number)); }
    bool string(string_t& text) override { return value(json(std::move(text))); }
    bool binary(binary_t&) override { return value(json{}); }

    bool start_object(std::size_t) override { return frames_.open(true); }
    bool start_array(std::size_t) override { return frames_.open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        frames_.key(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool value(json scalar) { return frames_.put(std::move(scalar)); }
    bool close() { return frames_.close(); }

    ListingFrames& frames_;
};

// Text the fast parser produced is what the library would accept: valid UTF-8, which also
// refuses the bytes the fast parser makes of an escaped lone low surrogate (\uDC00).
bool library_text(std::string_view text) { return platform::is_valid_utf8(text); }

// The fast parser's events, refusing (and so handing the text to the library) wherever the
// two could differ.
class FastEvents {
public:
    explicit FastEvents(ListingFrames& frames) : frames_(frames) {}

    bool Null() { return scalar(json{}); }
    bool Bool(bool flag) { return scalar(json(flag)); }
    // Integers split as the library splits them: negative ones signed, the others unsigned,
    // each kind within 64 bits.
    bool Int(int number) { return scalar(json(static_cast<std::int64_t>(number))); }
    bool Int64(std::int64_t number) { return scalar(json(number)); }
    bool Uint(unsigned number) { return scalar(json(static_cast<std::uint64_t>(number))); }
    bool Uint64(std::uint64_t number) { return scalar(json(number)); }
    // A fraction, an exponent or an integer past 64 bits: the fast parser's double may be a
    // bit off the library's (and the library refuses one past the double range).
    bool Double(double) { return false; }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // only for numbers as text, not asked for

    bool String(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view read{text, length};
        if (!library_text(read) || !frames_.started()) return false;
        json* slot = frames_.value_slot();
        if (slot == nullptr) return true;
        if (slot->is_string())
            slot->get_ref<std::string&>().assign(read);  // keeps the storage of the last entry's text
        else
            *slot = std::string{read};
        return true;
    }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view read{text, length};
        if (!library_text(read)) return false;
        frames_.key(read);
        return true;
    }

    bool StartObject() { return frames_.open(true); }
    bool StartArray() { return frames_.open(false); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

private:
    bool scalar(json value) { return frames_.put(std::move(value)); }
    bool close() { return frames_.close(); }

    ListingFrames& frames_;
};

// In place: the parser unescapes texts within its copy of the listing rather than copying
// every text out. Our UTF-8 check stands in for the parser's (library_text sees every text and
// key; a byte past ASCII anywhere else is no JSON to either parser).
constexpr unsigned fast_flags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag;

// None when the fast parser refuses the text or could read it otherwise than the library.
std::optional<std::vector<ListingEntry>> fast_read(std::string_view text) {
    std::string copy{text};  // ends in a NUL, where the parser stops
    ListingFrames frames;
    FastEvents events{frames};
    rapidjson::InsituStringStream stream{copy.data()};
    rapidjson::Reader reader;
    if (reader.Parse<fast_flags>(stream, events).IsError() || !frames.was_array()) return std::nullopt;
    // A NUL byte within the text also stops the parser; the library reads on.
    if (stream.Tell() != text.size()) return std::nullopt;
    return frames.take();
}

}  // namespace

std::optional<std::vector<ListingEntry>> read_listing_text(std::string_view text) {
    if (auto read = fast_read(text)) return read;
    ListingFrames frames;
    LibraryEvents events{frames};
    if (!json::sax_parse(text, &events) || !frames.was_array()) return std::nullopt;
    return frames.take();
}

}  // namespace fl::finder

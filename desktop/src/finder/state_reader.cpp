// Readers of the Finder state files. Each file is read through the JSON library's event parser
// straight into its map: the shape is checked as the events arrive, nothing outside it is ever
// built, and nesting and repeated keys are checked explicitly rather than left to the library.
#include "finder/state_codec.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace fl::finder {

namespace {

using json = nlohmann::json;

enum class Token { Null, Bool, Unsigned, Signed, Float, String, Object, Array };

// A finished value: a scalar, or a container that the shape chose to skip whole.
struct Value {
    Token token;
    bool boolean = false;
    std::uint64_t number = 0;
    std::string* text = nullptr;  // the parser's buffer: a shape may move it out
};

enum class Open {
    Reject,  // outside the shape: the file is malformed
    Enter,   // the shape reads the container's contents
    Skip,    // the shape does not care: the container comes back as one Value when it closes
};

// The library's event interface over a Shape with on_open(Token), on_key(std::string&),
// on_value(const Value&) and on_close(). level() is the number of open containers around the
// event (the parent's level for on_open and on_close).
template <class Shape>
class Reader {
public:
    bool null() { return value(Value{Token::Null}); }
    bool boolean(bool b) { return value(Value{Token::Bool, b}); }
    bool number_integer(json::number_integer_t) { return value(Value{Token::Signed}); }
    bool number_unsigned(json::number_unsigned_t n) { return value(Value{Token::Unsigned, false, n}); }
    bool number_float(json::number_float_t, const json::string_t&) { return value(Value{Token::Float}); }
    bool string(json::string_t& text) { return value(Value{Token::String, false, 0, &text}); }
    bool binary(json::binary_t&) { return false; }
    bool key(json::string_t& name) { return skipping_ > 0 || shape().on_key(name); }
    bool start_object(std::size_t) { return open(Token::Object); }
    bool start_array(std::size_t) { return open(Token::Array); }
    bool end_object() { return close(Token::Object); }
    bool end_array() { return close(Token::Array); }
    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

protected:
    std::size_t level() const { return level_; }

private:
    Shape& shape() { return static_cast<Shape&>(*this); }

    bool value(const Value& v) { return skipping_ > 0 || shape().on_value(v); }

    bool open(Token token) {
        if (level_ + 1 > max_state_nesting) return false;
        if (skipping_ > 0) {
            ++skipping_;
        } else {
            const Open how = shape().on_open(token);
            if (how == Open::Reject) return false;
            if (how == Open::Skip) skipping_ = 1;
        }
        ++level_;
        return true;
    }

    bool close(Token token) {
        --level_;
        if (skipping_ > 0) return --skipping_ > 0 || shape().on_value(Value{token});
        return shape().on_close();
    }

    std::size_t level_ = 0;
    std::size_t skipping_ = 0;
};

// Files are written in key order, so the next key usually goes at the end.
template <class Map, class V>
void put(Map& map, std::string&& key, V&& value) {
    if (map.empty() || std::prev(map.end())->first < key) {
        map.emplace_hint(map.end(), std::move(key), std::forward<V>(value));
    } else {
        map.insert_or_assign(std::move(key), std::forward<V>(value));
    }
}

template <class Shape>
bool parse(std::string_view bytes, Shape& shape) {
    return json::sax_parse(bytes.begin(), bytes.end(), &shape);
}

// {path: string}
class PinsShape : public Reader<PinsShape> {
public:
    Pins pins;
    Open on_open(Token token) { return level() == 0 && token == Token::Object ? Open::Enter : Open::Reject; }
    bool on_key(std::string& name) {
        key_ = name;
        return true;
    }
    bool on_value(const Value& v) {
        if (level() != 1 || v.token != Token::String) return false;
        put(pins, std::move(key_), std::string{*v.text});
        return true;
    }
    bool on_close() { return true; }

private:
    std::string key_;
};

// [string, ...]
class PathArrayShape : public Reader<PathArrayShape> {
public:
    PathSet paths;
    Open on_open(Token token) { return level() == 0 && token == Token::Array ? Open::Enter : Open::Reject; }
    bool on_key(std::string&) { return false; }
    bool on_value(const Value& v) {
        if (level() != 1 || v.token != Token::String) return false;
        if (paths.empty() || *std::prev(paths.end()) < *v.text)
            paths.emplace_hint(paths.end(), std::string{*v.text});
        else
            paths.insert(std::string{*v.text});
        return true;
    }
    bool on_close() { return true; }
};

// {folder: {item path: string}}
class ListingsShape : public Reader<ListingsShape> {
public:
    Listings listings;
    Open on_open(Token token) {
        if (token != Token::Object || level() > 1) return Open::Reject;
        if (level() == 1) listing_.clear();
        return Open::Enter;
    }
    bool on_key(std::string& name) {
        (level() == 1 ? folder_ : item_) = name;
        return true;
    }
    bool on_value(const Value& v) {
        if (level() != 2 || v.token != Token::String) return false;
        put(listing_, std::move(item_), std::string{*v.text});
        return true;
    }
    bool on_close() {
        if (level() == 1) put(listings, std::move(folder_), std::move(listing_));
        return true;
    }

private:
    std::string folder_, item_;
    FolderListing listing_;
};

// {folder: {"nested": bool, "relay": string, "relay_folder": string, "seconds": u64,
// "started": u64, "until": u64, other keys ignored}}; seconds and until required; no key twice.
class WatchesShape : public Reader<WatchesShape> {
public:
    Watches watches;
    Open on_open(Token token) {
        if (level() == 0) return token == Token::Object ? Open::Enter : Open::Reject;
        if (level() == 1) {
            if (token != Token::Object) return Open::Reject;
            watch_ = WatchSpan{};
            keys_.clear();
            return Open::Enter;
        }
        return field_kind() == Field::Other ? Open::Skip : Open::Reject;
    }
    bool on_key(std::string& name) {
        if (level() == 1) {
            folder_ = name;
            return true;
        }
        if (std::find(keys_.begin(), keys_.end(), name) != keys_.end()) return false;
        keys_.push_back(name);
        return true;
    }
    bool on_value(const Value& v) {
        if (level() != 2) return false;
        switch (field_kind()) {
        case Field::Nested:
            return v.token == Token::Bool && (watch_.nested = v.boolean, true);
        case Field::Relay:
            return v.token == Token::String && (watch_.relay = *v.text, true);
        case Field::RelayFolder:
            return v.token == Token::String && (watch_.relay_folder = *v.text, true);
        case Field::Seconds:
            return v.token == Token::Unsigned && (watch_.seconds = v.number, true);
        case Field::Started:
            return v.token == Token::Unsigned && (watch_.started = v.number, true);
        case Field::Until:
            return v.token == Token::Unsigned && (watch_.until = v.number, true);
        case Field::Other:
            return true;
        }
        return false;
    }
    bool on_close() {
        if (level() != 1) return true;
        const auto seen = [&](std::string_view k) { return std::find(keys_.begin(), keys_.end(), k) != keys_.end(); };
        if (!seen("seconds") || !seen("until")) return false;
        put(watches, std::move(folder_), std::move(watch_));
        return true;
    }

private:
    enum class Field { Nested, Relay, RelayFolder, Seconds, Started, Until, Other };
    Field field_kind() const {
        const std::string& k = keys_.back();
        if (k == "nested") return Field::Nested;
        if (k == "relay") return Field::Relay;
        if (k == "relay_folder") return Field::RelayFolder;
        if (k == "seconds") return Field::Seconds;
        if (k == "started") return Field::Started;
        if (k == "until") return Field::Until;
        return Field::Other;
    }

    std::string folder_;
    WatchSpan watch_;
    std::vector<std::string> keys_;
};

// {path: {"state": string, "version": string, "at": u64, other keys ignored}}, entry by entry:
// an entry that is not an object or has no string state is dropped, a version or at of
// another type reads as empty or 0. A field's last occurrence counts.
class PresenceShape : public Reader<PresenceShape> {
public:
    PresenceMap presence;
    Open on_open(Token token) {
        if (level() == 0) return token == Token::Object ? Open::Enter : Open::Reject;
        if (level() == 1 && token == Token::Object) {
            entry_ = PresenceEntry{};
            has_state_ = false;
            return Open::Enter;
        }
        return Open::Skip;
    }
    bool on_key(std::string& name) {
        if (level() == 1)
            path_ = name;
        else
            field_ = name;
        return true;
    }
    bool on_value(const Value& v) {
        if (level() == 0) return false;
        if (level() == 1) {  // an entry that is not an object: a later one replaces an earlier
            presence.erase(path_);
            return true;
        }
        const bool text = v.token == Token::String;
        if (field_ == "state") {
            has_state_ = text;
            if (text) entry_.state = *v.text;
        } else if (field_ == "version") {
            entry_.version = text ? *v.text : std::string{};
        } else if (field_ == "at") {
            entry_.at = v.token == Token::Unsigned ? v.number : 0;
        }
        return true;
    }
    bool on_close() {
        if (level() != 1) return true;
        // A download in flight does not survive a restart: Finder asks again.
        if (has_state_ && entry_.state != "downloading")
            put(presence, std::move(path_), std::move(entry_));
        else
            presence.erase(path_);
        return true;
    }

private:
    std::string path_, field_;
    PresenceEntry entry_;
    bool has_state_ = false;
};

// An array of plain strings (printable ASCII, no escapes) read without the general reader's
// byte-by-byte lexer: listing-full.json holds tens of thousands of such paths. Anything else
// (an escape, a byte outside ASCII, a value that is not a string, a malformed file) answers
// nothing, and the general reader decides.
std::optional<PathSet> read_plain_path_array(std::string_view bytes) {
    const auto* at = bytes.data();
    const auto* const end = at + bytes.size();
    const auto skip_space = [&] {
        while (at != end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t')) ++at;
    };
    skip_space();
    if (at == end || *at++ != '[') return std::nullopt;
    skip_space();
    PathSet paths;
    if (at != end && *at == ']') {
        ++at;
    } else {
        for (;;) {
            if (at == end || *at++ != '"') return std::nullopt;
            const auto* const text = at;
            while (at != end && *at != '"') {
                const auto c = static_cast<unsigned char>(*at);
                if (c < 0x20 || c >= 0x7F || c == '\\') return std::nullopt;
                ++at;
            }
            if (at == end) return std::nullopt;
            const std::string_view path(text, static_cast<std::size_t>(at - text));
            ++at;
            if (paths.empty() || *std::prev(paths.end()) < path)
                paths.emplace_hint(paths.end(), path);
            else
                paths.emplace(path);
            skip_space();
            if (at == end) return std::nullopt;
            const char next = *at++;
            if (next == ']') break;
            if (next != ',') return std::nullopt;
            skip_space();
        }
    }
    skip_space();
    if (at != end) return std::nullopt;
    return paths;
}

template <class Shape, class Result>
Result read_as(std::string_view bytes, Result Shape::*field) {
    Shape shape;
    if (!parse(bytes, shape)) return {};
    return std::move(shape.*field);
}

}  // namespace

Pins decode_pins(std::string_view bytes) { return read_as(bytes, &PinsShape::pins); }
Watches decode_watches(std::string_view bytes) { return read_as(bytes, &WatchesShape::watches); }
PresenceMap decode_presence(std::string_view bytes) { return read_as(bytes, &PresenceShape::presence); }
PathSet decode_path_array(std::string_view bytes) {
    if (auto plain = read_plain_path_array(bytes)) return std::move(*plain);
    return read_as(bytes, &PathArrayShape::paths);
}
Listings decode_listings(std::string_view bytes) { return read_as(bytes, &ListingsShape::listings); }

}  // namespace fl::finder

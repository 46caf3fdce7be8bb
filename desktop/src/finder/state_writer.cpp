// Encoders of the Finder state files. The shapes are fixed, so the text is written straight
// from the maps, without building a JSON document first; the output is byte for byte what the
// JSON library's compact dump gives for the same data (the tests and the fuzz target hold us to
// that).
#include "finder/state_codec.hpp"

#include "platform/utf8.hpp"

#include <charconv>
#include <cstdint>

namespace fl::finder {

namespace {

class CompactWriter {
public:
    void raw(std::string_view text) { out_.append(text); }
    void raw(char c) { out_.push_back(c); }

    void number(std::uint64_t n) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        out_.append(digits, end);
    }

    void boolean(bool b) { out_.append(b ? "true" : "false"); }

    // A JSON string with the library's escaping: the two-letter forms for the usual controls,
    // \u00xx for the rest below 0x20, every other byte as it is.
    void text(std::string_view s) {
        static constexpr char hex[] = "0123456789abcdef";
        out_.push_back('"');
        std::size_t plain = 0;
        bool wide = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            wide = wide || c >= 0x80;
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.append(s.substr(plain, i - plain));
            plain = i + 1;
            out_.push_back('\\');
            switch (c) {
            case '"':
                out_.push_back('"');
                break;
            case '\\':
                out_.push_back('\\');
                break;
            case '\b':
                out_.push_back('b');
                break;
            case '\f':
                out_.push_back('f');
                break;
            case '\n':
                out_.push_back('n');
                break;
            case '\r':
                out_.push_back('r');
                break;
            case '\t':
                out_.push_back('t');
                break;
            default:
                out_.append("u00");
                out_.push_back(hex[c >> 4]);
                out_.push_back(hex[c & 0xF]);
            }
        }
        out_.append(s.substr(plain));
        out_.push_back('"');
        if (wide && !platform::is_valid_utf8(s)) valid_ = false;
    }

    void key(std::string_view name) {
        text(name);
        out_.push_back(':');
    }

    std::optional<std::string> finish() {
        if (!valid_) return std::nullopt;
        return std::move(out_);
    }

private:
    std::string out_;
    bool valid_ = true;
};

// {key: value, ...} over a sorted map, with write(writer, value) for each value.
template <class Map, class WriteValue>
std::optional<std::string> encode_object(const Map& map, WriteValue write) {
    CompactWriter w;
    w.raw('{');
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) w.raw(',');
        first = false;
        w.key(key);
        write(w, value);
    }
    w.raw('}');
    return w.finish();
}

}  // namespace

std::optional<std::string> encode_pins(const Pins& pins) {
    return encode_object(pins, [](CompactWriter& w, const std::string& policy) { w.text(policy); });
}

std::optional<std::string> encode_watches(const Watches& watches) {
    return encode_object(watches, [](CompactWriter& w, const WatchSpan& watch) {
        w.raw("{\"nested\":");
        w.boolean(watch.nested);
        w.raw(",\"relay\":");
        w.text(watch.relay);
        w.raw(",\"relay_folder\":");
        w.text(watch.relay_folder);
        w.raw(",\"seconds\":");
        w.number(watch.seconds);
        w.raw(",\"started\":");
        w.number(watch.started);
        w.raw(",\"until\":");
        w.number(watch.until);
        w.raw('}');
    });
}

std::optional<std::string> encode_presence(const PresenceMap& presence) {
    return encode_object(presence, [](CompactWriter& w, const PresenceEntry& entry) {
        w.raw("{\"at\":");
        w.number(entry.at);
        w.raw(",\"state\":");
        w.text(entry.state);
        w.raw(",\"version\":");
        w.text(entry.version);
        w.raw('}');
    });
}

std::optional<std::string> encode_path_array(const PathSet& paths) {
    CompactWriter w;
    w.raw('[');
    bool first = true;
    for (const std::string& path : paths) {
        if (!first) w.raw(',');
        first = false;
        w.text(path);
    }
    w.raw(']');
    return w.finish();
}

std::optional<std::string> encode_listings(const Listings& listings) {
    return encode_object(listings, [](CompactWriter& w, const FolderListing& listing) {
        w.raw('{');
        bool first = true;
        for (const auto& [item, version] : listing) {
            if (!first) w.raw(',');
            first = false;
            w.key(item);
            w.text(version);
        }
        w.raw('}');
    });
}

}  // namespace fl::finder

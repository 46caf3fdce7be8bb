#include "finder/item_record.hpp"

#include "bridge/bridge_text.hpp"
#include "platform/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace fl::finder {

namespace {

bool needs_escape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

void append_escaped(std::string& out, char c) {
    switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned char>(c));
    }
}

// A JSON string literal, runs of plain bytes appended whole. Text that is not UTF-8 goes out
// with U+FFFD in place of its bad bytes, so the reply stays valid JSON.
void append_escaped_string(std::string& out, std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string repaired;
    if (!ascii && !platform::is_valid_utf8(text)) {
        repaired = bridge::lossy_utf8(text);
        text = repaired;
    }
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!needs_escape(static_cast<unsigned char>(text[i]))) continue;
        out.append(text, run, i - run);
        append_escaped(out, text[i]);
        run = i + 1;
    }
    out.append(text, run, text.size() - run);
    out += '"';
}

constexpr std::uint64_t every_byte = 0x0101010101010101;
constexpr std::uint64_t high_bits = 0x8080808080808080;

// Whether none of the 8 bytes is below 0x20, a quote, a backslash or past ASCII: each test
// finds a byte of the word that is below a bound (zero after an xor, for an exact byte).
bool plain_word(std::uint64_t word) {
    const std::uint64_t quote = word ^ (every_byte * '"');
    const std::uint64_t backslash = word ^ (every_byte * '\\');
    const std::uint64_t found = word | ((word - every_byte * 0x20) & ~word) | ((quote - every_byte) & ~quote) |
                                ((backslash - every_byte) & ~backslash);
    return (found & high_bits) == 0;
}

// Printable ASCII without a quote or a backslash: the text goes out as it is. Nearly every
// path, name, time and token is, and a listing writes six of them for each of its items.
bool plain_text(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (!plain_word(word)) return false;
    }
    for (; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80 || needs_escape(byte)) return false;
    }
    return true;
}

void append_string(std::string& out, std::string_view text) {
    if (!plain_text(text)) return append_escaped_string(out, text);
    out += '"';
    out.append(text);
    out += '"';
}

// The record's members in declared order, each key with its punctuation (`,"key":`), to one
// of the sinks below.
template <typename Sink>
void write_record(Sink& sink, const FinderItemRecord& record) {
    sink.text(R"({"path":)", record.path);
    sink.text(R"(,"name":)", record.name);
    sink.flag(R"(,"directory":)", record.directory);
    sink.number(R"(,"size":)", record.size);
    sink.text(R"(,"mtime":)", record.mtime);
    sink.text(R"(,"version":)", record.version);
    sink.text(R"(,"policy":)", record.policy);
    sink.text(R"(,"presence":)", record.presence);
    sink.flag(R"(,"pinned":)", record.pinned);
    sink.flag(R"(,"eager":)", record.eager);
    if (record.upload_error) sink.text(R"(,"uploadError":)", *record.upload_error);
    sink.raw("}");
}

std::string_view flag_text(bool value) { return value ? "true" : "false"; }

struct Digits {
    explicit Digits(std::int64_t value) : end(std::to_chars(std::begin(text), std::end(text), value).ptr) {}
    std::string_view view() const { return {text, static_cast<std::size_t>(end - text)}; }
    char text[24];
    char* end;
};

// Any record: texts escaped and repaired as needed.
struct EscapingSink {
    std::string& out;
    void raw(std::string_view text) { out.append(text); }
    void text(std::string_view member, std::string_view value) {
        out.append(member);
        append_string(out, value);
    }
    void flag(std::string_view member, bool value) { out.append(member).append(flag_text(value)); }
    void number(std::string_view member, std::int64_t value) { out.append(member).append(Digits{value}.view()); }
};

// A record whose texts are all plain: its exact length, so it can be copied out in one piece.
struct PlainLength {
    std::size_t size = 0;
    bool plain = true;
    void raw(std::string_view text) { size += text.size(); }
    void text(std::string_view member, std::string_view value) {
        size += member.size() + value.size() + 2;
        plain = plain && plain_text(value);
    }
    void flag(std::string_view member, bool value) { size += member.size() + flag_text(value).size(); }
    void number(std::string_view member, std::int64_t value) { size += member.size() + Digits{value}.view().size(); }
};

struct PlainCopy {
    char* at;
    void raw(std::string_view text) { at = std::copy(text.begin(), text.end(), at); }
    void text(std::string_view member, std::string_view value) {
        raw(member);
        *at++ = '"';
        raw(value);
        *at++ = '"';
    }
    void flag(std::string_view member, bool value) {
        raw(member);
        raw(flag_text(value));
    }
    void number(std::string_view member, std::int64_t value) {
        raw(member);
        raw(Digits{value}.view());
    }
};

// A listing writes thousands of records, nearly all plain: those are measured and copied out
// rather than appended piece by piece.
void append_record(std::string& out, const FinderItemRecord& record) {
    PlainLength length;
    write_record(length, record);
    if (!length.plain) {
        EscapingSink sink{out};
        return write_record(sink, record);
    }
    const std::size_t start = out.size();
    out.resize_and_overwrite(start + length.size, [&](char* data, std::size_t size) {
        PlainCopy copy{data + start};
        write_record(copy, record);
        return size;
    });
}

}  // namespace

std::string item_record_json(const FinderItemRecord& record) {
    std::string out;
    append_record(out, record);
    return out;
}

std::string item_records_json(std::span<const FinderItemRecord> records) {
    std::string out;
    out.reserve(records.size() * 256 + 2);  // a listed file's record is about 240 bytes
    out += '[';
    for (const FinderItemRecord& record : records) {
        if (out.size() > 1) out += ',';
        append_record(out, record);
    }
    out += ']';
    return out;
}

}  // namespace fl::finder

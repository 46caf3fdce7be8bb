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

// Keys come with their punctuation: `member` is `,"key":`.
void append_member(std::string& out, std::string_view member, std::string_view text) {
    out.append(member);
    append_string(out, text);
}

void append_member(std::string& out, std::string_view member, bool value) {
    out.append(member);
    out.append(value ? std::string_view{"true"} : std::string_view{"false"});
}

void append_member(std::string& out, std::string_view member, std::int64_t value) {
    out.append(member);
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

void append_record(std::string& out, const FinderItemRecord& record) {
    append_member(out, R"({"path":)", record.path);
    append_member(out, R"(,"name":)", record.name);
    append_member(out, R"(,"directory":)", record.directory);
    append_member(out, R"(,"size":)", record.size);
    append_member(out, R"(,"mtime":)", record.mtime);
    append_member(out, R"(,"version":)", record.version);
    append_member(out, R"(,"policy":)", record.policy);
    append_member(out, R"(,"presence":)", record.presence);
    append_member(out, R"(,"pinned":)", record.pinned);
    append_member(out, R"(,"eager":)", record.eager);
    if (record.upload_error) append_member(out, R"(,"uploadError":)", *record.upload_error);
    out += '}';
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

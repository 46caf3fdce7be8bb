#include "finder/item_record.hpp"

#include "bridge/bridge_text.hpp"
#include "platform/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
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
void append_string(std::string& out, std::string_view text) {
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

void append_key(std::string& out, std::string_view key) {
    out += ",\"";
    out += key;
    out += "\":";
}

void append_member(std::string& out, std::string_view key, std::string_view text) {
    append_key(out, key);
    append_string(out, text);
}

void append_member(std::string& out, std::string_view key, bool value) {
    append_key(out, key);
    out += value ? "true" : "false";
}

void append_member(std::string& out, std::string_view key, std::int64_t value) {
    append_key(out, key);
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

void append_record(std::string& out, const FinderItemRecord& record) {
    out += "{\"path\":";
    append_string(out, record.path);
    append_member(out, "name", record.name);
    append_member(out, "directory", record.directory);
    append_member(out, "size", record.size);
    append_member(out, "mtime", record.mtime);
    append_member(out, "version", record.version);
    append_member(out, "policy", record.policy);
    append_member(out, "presence", record.presence);
    append_member(out, "pinned", record.pinned);
    append_member(out, "eager", record.eager);
    if (record.upload_error) append_member(out, "uploadError", *record.upload_error);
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
    out.reserve(records.size() * 200 + 2);
    out += '[';
    for (const FinderItemRecord& record : records) {
        if (out.size() > 1) out += ',';
        append_record(out, record);
    }
    out += ']';
    return out;
}

}  // namespace fl::finder

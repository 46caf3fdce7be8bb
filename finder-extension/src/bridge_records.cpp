/*
 * Turns the bridge's JSON replies into the extension's record structs and reports the first
 * problem as a text instead of throwing. Small readers fetch one key each and check its JSON type;
 * all of them start from member(), which rejects a parent that is not an object. The decode
 * functions chain these readers through FL_TAKE, so the first reader that fails ends the decoding
 * and no half-filled record gets out. Lists go through list_of(), which applies one element
 * decoder to each entry. The error-body decoder differs: it parses raw text itself and answers
 * with empty fields rather than a failure.
 */
#include "bridge_records.hpp"

#include <nlohmann/json.hpp>

namespace fl::finder_extension {

namespace {

using nlohmann::json;
template <class T>
using Field = std::expected<T, std::string>;

// The pointer refers into object, so it is valid only while that JSON value lives and stays
// unchanged. A null value counts as missing, which lets the typed readers skip a null test of
// their own.
Field<const json*> member(const json& object, std::string_view key) {
    if (!object.is_object()) return std::unexpected("not an object");
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::unexpected(std::string{key} + " is missing");
    return &*found;
}

Field<std::string> text(const json& object, std::string_view key) {
    auto value = member(object, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return std::unexpected(std::string{key} + " is not a text");
    return (*value)->get<std::string>();
}

Field<bool> flag(const json& object, std::string_view key) {
    auto value = member(object, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean()) return std::unexpected(std::string{key} + " is not a boolean");
    return (*value)->get<bool>();
}

// A fraction such as 1.0 is refused, since it is stored as a floating-point number.
Field<std::int64_t> signed_number(const json& object, std::string_view key) {
    auto value = member(object, key);
    if (!value) return std::unexpected(value.error());
    const json& v = **value;
    // The parser stores non-negative integers as unsigned, so the upper bound needs its own test:
    // 9223372036854775808 is one above INT64_MAX and would turn negative in the conversion below.
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX))
        return std::unexpected(std::string{key} + " is not a 64-bit integer");
    return v.get<std::int64_t>();
}

Field<std::uint64_t> unsigned_number(const json& object, std::string_view key) {
    auto value = member(object, key);
    if (!value) return std::unexpected(value.error());
    const json& v = **value;
    // is_number_integer() holds for signed and unsigned storage alike. Only a signed value can be
    // negative, so -1 is refused here while 0 passes.
    if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<std::int64_t>() < 0))
        return std::unexpected(std::string{key} + " is not an unsigned integer");
    return v.get<std::uint64_t>();
}

// Decodes in order and stops at the first bad element, dropping those already decoded. The key is
// put before the element's reason, so an item without a size under "updated" gives "updated: size
// is missing". An empty array is a valid, empty list.
template <class T, class Element>
Field<std::vector<T>> list_of(const json& object, std::string_view key, Element element) {
    auto value = member(object, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_array()) return std::unexpected(std::string{key} + " is not a list");
    std::vector<T> items;
    items.reserve((*value)->size());
    for (const json& each : **value) {
        auto decoded = element(each);
        if (!decoded) return std::unexpected(std::string{key} + ": " + decoded.error());
        items.push_back(std::move(*decoded));
    }
    return items;
}

Field<std::string> text_element(const json& value) {
    if (!value.is_string()) return std::unexpected("an element is not a text");
    return value.get<std::string>();
}

Field<std::vector<std::string>> texts(const json& object, std::string_view key) {
    return list_of<std::string>(object, key, text_element);
}

// An optional key: absent or null gives none; present, it must decode.
template <class Read>
auto optional_field(const json& object, std::string_view key, Read read)
    -> Field<std::optional<typename decltype(read(object, key))::value_type>> {
    // Tested before read() runs, because the readers report both absent and null as an error. A
    // value that is not an object also gives none here, so callers that must refuse one read a
    // required key first.
    if (!object.contains(key) || object.at(key).is_null()) return std::nullopt;
    auto value = read(object, key);
    if (!value) return std::unexpected(value.error());
    return std::optional{std::move(*value)};
}

// Returns from the enclosing function on failure, so it fits only functions whose result is an
// expected with a text error. The do/while makes it a single statement, and the expression is
// evaluated once.
#define FL_TAKE(target, expression)                            \
    do {                                                       \
        auto taken = (expression);                             \
        if (!taken) return std::unexpected(taken.error());     \
        (target) = std::move(*taken);                          \
    } while (false)

}  // namespace

// Keys are read in the order below, so with several bad keys the reason names the first. Texts
// such as policy and presence are passed on without checking their values, and a negative size is
// accepted.
std::expected<FinderItemRecord, std::string> decode_item_record(const json& value) {
    FinderItemRecord record;
    FL_TAKE(record.path, text(value, "path"));
    FL_TAKE(record.name, text(value, "name"));
    FL_TAKE(record.directory, flag(value, "directory"));
    FL_TAKE(record.size, signed_number(value, "size"));
    FL_TAKE(record.mtime, text(value, "mtime"));
    FL_TAKE(record.version, text(value, "version"));
    FL_TAKE(record.policy, text(value, "policy"));
    FL_TAKE(record.presence, text(value, "presence"));
    FL_TAKE(record.pinned, flag(value, "pinned"));
    FL_TAKE(record.eager, flag(value, "eager"));
    FL_TAKE(record.uploadError, optional_field(value, "uploadError", text));
    return record;
}

std::expected<std::vector<FinderItemRecord>, std::string> decode_list_response(const json& value) {
    return list_of<FinderItemRecord>(value, "items", decode_item_record);
}

std::expected<FinderChangesResponse, std::string> decode_changes_response(const json& value) {
    FinderChangesResponse changes;
    FL_TAKE(changes.expired, flag(value, "expired"));
    FL_TAKE(changes.anchor, unsigned_number(value, "anchor"));
    FL_TAKE(changes.more, flag(value, "more"));
    FL_TAKE(changes.updated, (list_of<FinderItemRecord>(value, "updated", decode_item_record)));
    FL_TAKE(changes.deleted, texts(value, "deleted"));
    return changes;
}

// An optional key that is present keeps its value even when that is zero or empty: "slots": 0
// gives an optional holding 0, while a reply without the key gives no value. A present key of the
// wrong type still fails the reply.
std::expected<FinderPendingResponse, std::string> decode_pending_response(const json& value) {
    FinderPendingResponse pending;
    FL_TAKE(pending.paths, texts(value, "paths"));
    FL_TAKE(pending.anchor, unsigned_number(value, "anchor"));
    FL_TAKE(pending.refresh, optional_field(value, "refresh", texts));
    FL_TAKE(pending.slots, optional_field(value, "slots", signed_number));
    FL_TAKE(pending.uploaded, optional_field(value, "uploaded", texts));
    return pending;
}

std::expected<FinderPolicyResponse, std::string> decode_policy_response(const json& value) {
    FinderPolicyResponse policy;
    FL_TAKE(policy.download, texts(value, "download"));
    FL_TAKE(policy.evict, texts(value, "evict"));
    return policy;
}

std::expected<std::uint64_t, std::string> decode_anchor_response(const json& value) {
    return unsigned_number(value, "anchor");
}

std::expected<std::vector<std::string>, std::string> decode_materialize_response(const json& value) {
    return texts(value, "files");
}

FinderErrorBody decode_error_body(std::string_view body) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends at the test below.
    const auto value = json::parse(body, nullptr, false);
    FinderErrorBody decoded;
    if (!value.is_object()) return decoded;
    // One key of another type makes the body unreadable, as a whole.
    const auto error = optional_field(value, "error", text);
    const auto code = optional_field(value, "code", text);
    // For example, a text under "error" next to the number 5 under "code" gives neither field, so
    // the text is lost too.
    if (!error || !code) return decoded;
    return {*error, *code};
}

}  // namespace fl::finder_extension

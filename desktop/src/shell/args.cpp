/*
 * Looks up a command's arguments in its JSON payload and converts them to C++ types. required_arg
 * and optional_arg share one path: refuse a bytes payload, find the key, then let the convert
 * specialization for the type check the JSON kind. A failed conversion returns only the reason, to
 * which the caller adds the key and the command. Nothing is coerced between kinds: the string "5"
 * is not accepted as a number.
 */
#include "shell/args.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace fl::shell {
namespace {

// Null, booleans and numbers are shown with their value, as in "number 3". Strings, arrays and
// objects are only named by kind, so their content stays out of the error text.
std::string kind_of(const Json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return fmt::format("boolean {}", value.get<bool>());
    if (value.is_number()) return fmt::format("number {}", value.dump());
    if (value.is_string()) return "a string";
    if (value.is_array()) return "an array";
    return "an object";
}

std::string wrong(const Json& value, std::string_view expected) {
    return fmt::format("expected {}, found {}", expected, kind_of(value));
}

template <typename U>
std::expected<U, std::string> unsigned_from(const Json& value, std::string_view expected) {
    if (value.is_number_integer()) {
        // Negative numbers must be caught before the unsigned read below, which would turn -1 into
        // 18446744073709551615.
        if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return std::unexpected(wrong(value, expected));
        auto n = value.get<std::uint64_t>();
        // Read at 64 bits first, then compared with the narrower type: 70000 for a 16-bit argument
        // exceeds 65535 and is refused instead of being cut to 4464.
        if (n > std::numeric_limits<U>::max()) return std::unexpected(wrong(value, expected));
        return static_cast<U>(n);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // JSON written as 3.0 arrives as a float and reads as 3, while 3.5 differs from its floor
        // and is refused.
        if (d >= 0 && std::floor(d) == d && d <= static_cast<double>(std::numeric_limits<U>::max()))
            return static_cast<U>(d);
    }
    return std::unexpected(wrong(value, expected));
}

// Has no general body: each supported type needs its own specialization below.
template <typename T>
std::expected<T, std::string> convert(const Json& value);

template <>
std::expected<std::string, std::string> convert(const Json& v) {
    if (!v.is_string()) return std::unexpected(wrong(v, "a string"));
    return v.get<std::string>();
}
template <>
std::expected<bool, std::string> convert(const Json& v) {
    if (!v.is_boolean()) return std::unexpected(wrong(v, "a boolean"));
    return v.get<bool>();
}
template <>
std::expected<std::uint16_t, std::string> convert(const Json& v) {
    return unsigned_from<std::uint16_t>(v, "an unsigned 16-bit integer");
}
template <>
std::expected<std::uint32_t, std::string> convert(const Json& v) {
    return unsigned_from<std::uint32_t>(v, "an unsigned 32-bit integer");
}
template <>
std::expected<std::uint64_t, std::string> convert(const Json& v) {
    return unsigned_from<std::uint64_t>(v, "an unsigned 64-bit integer");
}
template <>
std::expected<double, std::string> convert(const Json& v) {
    // Integers count as numbers too, so 3 reads as 3.0.
    if (!v.is_number()) return std::unexpected(wrong(v, "a number"));
    return v.get<double>();
}
template <>
std::expected<Json, std::string> convert(const Json& v) {
    // Passes any JSON value through unchanged, null included.
    return v;
}
template <>
std::expected<std::vector<std::string>, std::string> convert(const Json& v) {
    if (!v.is_array()) return std::unexpected(wrong(v, "an array of strings"));
    std::vector<std::string> out;
    for (const auto& item : v) {
        // One wrong item refuses the whole list. The text describes that item, not the array:
        // ["a", 2] gives "expected a string, found number 2".
        if (!item.is_string()) return std::unexpected(wrong(item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}
template <>
std::expected<std::map<std::string, std::string>, std::string> convert(const Json& v) {
    if (!v.is_object()) return std::unexpected(wrong(v, "an object of strings"));
    std::map<std::string, std::string> out;
    for (const auto& [key, item] : v.items()) {
        // As with lists, a single value that is not a string refuses the whole map.
        if (!item.is_string()) return std::unexpected(wrong(item, "a string"));
        out.emplace(key, item.get<std::string>());
    }
    return out;
}

std::string bytes_text(const Invocation& call, std::string_view key) {
    return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", call.command,
                       key);
}

}  // namespace

template <typename T>
ArgResult<T> required_arg(const Invocation& call, std::string_view key) {
    if (call.payload == PayloadKind::Bytes) return std::unexpected(bytes_text(call, key));
    // Arguments that are not an object hold no keys, so they end in the missing-key text below.
    auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
    if (it == call.args.end()) return std::unexpected(fmt::format("command {} missing required key {}", call.command, key));
    // A key that is present but null gets this far. It fails as "found null", except for Json,
    // which accepts it.
    auto value = convert<T>(*it);
    if (!value) return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, value.error()));
    return std::move(*value);
}

template <typename T>
ArgResult<std::optional<T>> optional_arg(const Invocation& call, std::string_view key) {
    if (call.payload == PayloadKind::Bytes) return std::unexpected(bytes_text(call, key));
    auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
    // Null is tested before the conversion, so it reads as none even for Json. A present value of
    // the wrong type is still an error, not none.
    if (it == call.args.end() || it->is_null()) return std::optional<T>{};
    auto value = convert<T>(*it);
    if (!value) return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, value.error()));
    return std::optional<T>{std::move(*value)};
}

// The template bodies live in this source file, so other sources can link only against the types
// instantiated here. A new type needs a convert specialization and a line in this list.
#define FL_ARG_TYPE(T)                                                              \
    template ArgResult<T> required_arg<T>(const Invocation&, std::string_view);     \
    template ArgResult<std::optional<T>> optional_arg<T>(const Invocation&, std::string_view);
FL_ARG_TYPE(std::string)
FL_ARG_TYPE(bool)
FL_ARG_TYPE(std::uint16_t)
FL_ARG_TYPE(std::uint32_t)
FL_ARG_TYPE(std::uint64_t)
FL_ARG_TYPE(double)
FL_ARG_TYPE(Json)
using StringList = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;
// The map needs its alias because the preprocessor would split std::map<std::string, std::string>
// at the comma into two macro arguments.
FL_ARG_TYPE(StringList)
FL_ARG_TYPE(StringMap)
#undef FL_ARG_TYPE

}  // namespace fl::shell

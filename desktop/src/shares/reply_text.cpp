/*
 * Turns the raw parts of a reply into text that can be passed on. plain_header_value filters a
 * single header, while content_charset picks the charset name that decode_body then hands to
 * iconv. The decoded result is checked once more as UTF-8 before it is returned, and a failure
 * yields no value instead of partial text.
 */
#include "shares/reply_text.hpp"

#include "platform/utf8.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

namespace fl::shares {

namespace {

std::string ascii_lower(std::string_view text) {
    std::string out{text};
    // Changes only A to Z, whatever the locale, so charset names compare the same everywhere.
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// An iconv descriptor that is closed whatever way the conversion ends.
class Converter {
public:
    explicit Converter(const std::string& from) : handle_(iconv_open("UTF-8", from.c_str())) {}
    ~Converter() {
        // A failed iconv_open yields -1, which is no descriptor and must not be closed.
        if (valid()) iconv_close(handle_);
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

}  // namespace

std::optional<std::string> plain_header_value(std::string_view value) {
    const bool plain = std::ranges::all_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 32 && byte <= 126);
    });
    // The test covers the whole value before trimming, so a line break at either end refuses it
    // too.
    if (!plain) return std::nullopt;
    return std::string{trim_blanks(value)};
}

std::string content_charset(std::string_view content_type) {
    // Parameters start after the first semicolon. For text/html; Charset="UTF-8" the loop finds
    // the name in any case, strips the quotes and returns "utf-8".
    std::size_t start = content_type.find(';');
    while (start != std::string_view::npos) {
        const std::size_t end = content_type.find(';', start + 1);
        std::string_view parameter = trim_blanks(content_type.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos && ascii_lower(trim_blanks(parameter.substr(0, equals))) == "charset") {
            std::string_view value = trim_blanks(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            // An empty value counts as absent, and the search goes on with the next parameter.
            if (!value.empty()) return ascii_lower(value);
        }
        start = end;
    }
    return "utf-8";
}

std::optional<std::string> decode_body(std::string_view body, std::string_view charset) {
    const std::string name{charset};
    // iconv takes names such as "//TRANSLIT" suffixes as options: only plain names are asked.
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':'; }))
        return std::nullopt;
    Converter converter{name};
    if (!converter.valid()) return std::nullopt;

    std::string out;
    std::array<char, 4096> chunk{};
    // iconv asks for a non-const pointer but only moves it along; the body's bytes are not
    // changed.
    auto* in = const_cast<char*>(body.data());
    std::size_t in_left = body.size();
    while (true) {
        // Output room starts afresh on each round. When 4096 bytes do not suffice, iconv reports
        // E2BIG with in and in_left already advanced, so the next round resumes where this one
        // stopped.
        char* next = chunk.data();
        std::size_t room = chunk.size();
        const std::size_t done = in_left == 0 ? iconv(converter.get(), nullptr, nullptr, &next, &room)
                                              : iconv(converter.get(), &in, &in_left, &next, &room);
        out.append(chunk.data(), static_cast<std::size_t>(next - chunk.data()));
        if (done != static_cast<std::size_t>(-1)) {
            if (in_left == 0) break;
            continue;
        }
        if (errno != E2BIG) return std::nullopt;  // an invalid or cut-off sequence
    }
    // iconv's own UTF-8 reader takes forms beyond U+10FFFF; the result must be strict UTF-8.
    if (!platform::is_valid_utf8(out)) return std::nullopt;
    return out;
}

}  // namespace fl::shares

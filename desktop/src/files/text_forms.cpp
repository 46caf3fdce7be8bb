#include "files/text_forms.hpp"

#include "platform/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

// ICU's UTF-8 macros cast in C style and narrow on purpose.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wuseless-cast"

#include <algorithm>
#include <memory>

namespace fl::files {

namespace {

using Index = std::int32_t;

// The code point that starts at offset, and the offset after it; a negative code point for an
// ill-formed sequence, which then spans the bytes ICU counts as one error.
UChar32 next_code_point(std::string_view text, Index& offset) {
    UChar32 c = 0;
    U8_NEXT(text.data(), offset, static_cast<Index>(text.size()), c);
    return c;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    if (platform::is_valid_utf8(bytes)) return std::string{bytes};
    std::string out;
    out.reserve(bytes.size());
    Index offset = 0;
    const auto size = static_cast<Index>(bytes.size());
    while (offset < size) {
        const Index start = offset;
        const UChar32 c = next_code_point(bytes, offset);
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
    return out;
}

std::string_view trim_unicode(std::string_view text) {
    const auto size = static_cast<Index>(text.size());
    Index begin = 0;
    while (begin < size) {
        Index next = begin;
        const UChar32 c = next_code_point(text, next);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    Index end = size;
    while (end > begin) {
        Index previous = end;
        UChar32 c = 0;
        U8_PREV(text.data(), begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string unicode_lower(std::string_view text) {
    // Most file names are ASCII, whose full lower case is the plain one.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out{text};
        for (auto& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    // One case map per thread: listings lower-case thousands of names per call.
    thread_local std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map{ucasemap_open("", 0, &status),
                                                                          &ucasemap_close};
    if (!map) return std::string{text};
    status = U_ZERO_ERROR;
    // Full lower case can grow a name (U+0130 becomes two code points), never past three times.
    std::string out(text.size() * 3 + 4, '\0');
    const Index written = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<Index>(out.size()), text.data(),
                                               static_cast<Index>(text.size()), &status);
    if (U_FAILURE(status)) return std::string{text};
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace fl::files

#pragma once
// Text rules shared by the bridge's parsers: Unicode white space, ASCII case folding and the
// lossy UTF-8 reading that turns peer bytes into text without refusing them.
#include <string>
#include <string_view>
#include <vector>

namespace fl::bridge {

// Bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD (one replacement per
// maximal ill-formed subpart, as the Unicode standard recommends).
std::string lossy_utf8(std::string_view bytes);

// The length in bytes of the Unicode white-space character (White_Space property) that starts
// text, or 0 when text does not start with one. text must be valid UTF-8.
std::size_t leading_space_length(std::string_view text);
// The same for the character that ends text.
std::size_t trailing_space_length(std::string_view text);

// text without Unicode white space at either end. text must be valid UTF-8.
std::string_view trim_unicode(std::string_view text);

// The first max_words words of text, words being the runs between Unicode white space.
// text must be valid UTF-8.
std::vector<std::string_view> leading_words(std::string_view text, std::size_t max_words);

std::string ascii_lower(std::string_view text);

// True when needle occurs in haystack with ASCII letters compared without case.
bool contains_ascii_nocase(std::string_view haystack, std::string_view needle);

}  // namespace fl::bridge

#pragma once
// Judges the character set of a photo's IPTC-IIM block (ExifTool's "-b -IPTC" bytes): marked
// UTF-8, unmarked text that is valid UTF-8, or unmarked text in an older 8-bit set.
#include <string_view>

namespace fl::files {

enum class IptcCharset {
    None,         // no datasets at all
    MarkedUtf8,   // dataset 1:90 says UTF-8
    MarkedOther,  // dataset 1:90 names another set
    Utf8,         // unmarked, every text dataset valid UTF-8
    Legacy,       // unmarked, some text dataset not valid UTF-8 (old Latin-1)
};

// Walks at most the first 16 MiB and 100,000 datasets; a malformed tail ends the walk.
IptcCharset judge_iptc_charset(std::string_view block);

}  // namespace fl::files

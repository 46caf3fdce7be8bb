#include "files/iptc_charset.hpp"

#include "platform/utf8.hpp"

#include <cstdint>
#include <optional>

namespace fl::files {

namespace {

constexpr std::size_t kMaxBytes = 16U << 20U;
constexpr std::size_t kMaxDatasets = 100'000;
constexpr std::string_view kUtf8Mark = "\x1b%G";

std::size_t byte(std::string_view data, std::size_t at) { return static_cast<unsigned char>(data[at]); }

}  // namespace

IptcCharset judge_iptc_charset(std::string_view block) {
    if (block.size() > kMaxBytes) block = block.substr(0, kMaxBytes);
    bool any = false;
    bool all_utf8 = true;
    std::optional<bool> marked_utf8;
    std::size_t at = 0;
    for (std::size_t count = 0; count < kMaxDatasets && at + 5 <= block.size(); ++count) {
        if (block[at] != 0x1C) break;  // not a dataset tag: padding or garbage ends the block
        const std::size_t record = byte(block, at + 1);
        const std::size_t dataset = byte(block, at + 2);
        std::size_t length = byte(block, at + 3) << 8U | byte(block, at + 4);
        at += 5;
        if ((length & 0x8000U) != 0) {
            // Extended length: the low bits count the bytes of the real length that follow.
            const std::size_t digits = length & 0x7FFFU;
            if (digits == 0 || digits > 4 || at + digits > block.size()) break;
            length = 0;
            for (std::size_t i = 0; i < digits; ++i) length = length << 8U | byte(block, at + i);
            at += digits;
        }
        if (length > block.size() - at) break;
        const auto value = block.substr(at, length);
        at += length;
        any = true;
        if (record == 1 && dataset == 90) marked_utf8 = value == kUtf8Mark;
        // Record 2 holds the text datasets (caption, keywords, by-line ...); 2:0 is a binary
        // record version.
        if (record == 2 && dataset != 0 && !platform::is_valid_utf8(value)) all_utf8 = false;
    }
    if (marked_utf8) return *marked_utf8 ? IptcCharset::MarkedUtf8 : IptcCharset::MarkedOther;
    if (!any) return IptcCharset::None;
    return all_utf8 ? IptcCharset::Utf8 : IptcCharset::Legacy;
}

}  // namespace fl::files

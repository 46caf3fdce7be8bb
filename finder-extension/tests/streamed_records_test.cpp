// A listing read while it is parsed decodes as the whole document would, however the bytes
// arrive; a repeated list key, a late bad element and a failing read fail the whole reply.
#include "bridge_records.hpp"
#include "streamed_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fl::finder_extension {
namespace {

using nlohmann::json;

// Compares the streaming list reader with a decode of the whole document, then fixes what a caller
// has already received when a reply fails part way. record() writes one item as JSON text and puts
// extra before the closing brace, which can add a member or repeat one. pull_in_steps() plays the
// network by cutting a text into pieces, while the later tests pass a taker that collects names or
// a reader that fails.
std::string record(const std::string& name, const std::string& extra = "") {
    return R"({"path":"/Storage/)" + name + R"(","name":")" + name +
           R"(","directory":false,"size":3,"mtime":"1","version":"v","policy":"lazy","presence":"online",)"
           R"("pinned":false,"eager":false)" + extra + "}";
}

// Hands the text over `step` bytes at a time.
PullBytes pull_in_steps(std::string text, std::size_t step) {
    // The position lives in the closure, so a reader is used up by one pass and each decode needs
    // a fresh one.
    return [text = std::move(text), step, at = std::size_t{0}](std::span<char> buffer) mutable
               -> std::expected<std::size_t, std::string> {
        // Limited by the step, the buffer and what is left. Ten bytes in steps of 7 arrive as 7, 3
        // and then 0, which marks the end.
        const std::size_t n = std::min({step, buffer.size(), text.size() - at});
        std::copy_n(text.data() + at, n, buffer.data());
        at += n;
        return n;
    };
}

TEST(StreamedRecords, DecodesAsTheWholeDocumentDoes) {
    const std::string a = record("a"), b = record("b");
    // Besides plain lists these hold "items" keys at other depths, which must not be taken for the
    // list, a record whose repeated size is a string, and texts that are cut short, followed by
    // more, or empty.
    const std::string cases[] = {
        "{\"items\":[" + a + "," + b + "]}",
        "{\"before\":{\"items\":[1,2]},\"items\":[" + a + "],\"after\":[[{}],\"x\"]}",
        "{\"items\":[]}",
        R"({"items":null})",
        R"({"items":{}})",
        R"({"other":[]})",
        "[" + a + "]",
        "{\"items\":[" + a + ",7]}",
        "{\"items\":[" + a + "," + record("c", R"(,"size":"3")") + "]}",
        "{\"items\":[" + record("d", R"(,"extra":{"items":[1]},"uploadError":null)") + "]}",
        "{\"items\":[" + a + "]",
        "{\"items\":[" + a + "]} trailing",
        "",
    };
    for (const auto& text : cases) {
        // With exceptions off a bad text parses to a discarded value, which becomes an error here
        // so both sides can be compared as results.
        const auto document = json::parse(text, nullptr, false);
        const auto whole = document.is_discarded() ? std::unexpected(std::string{"not JSON"})
                                                   : decode_list_response(document);
        // Steps of 1 split every token, 7 cuts at uneven places, and 1048576 exceeds each text,
        // leaving the buffer as the only limit.
        for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20U}) {
            const auto streamed = streamed_list(pull_in_steps(text, step), "items");
            // Only success or failure has to agree, because the two decoders may word their errors
            // differently.
            ASSERT_EQ(streamed.has_value(), whole.has_value()) << text << " in steps of " << step;
            if (whole) {
                EXPECT_EQ(*streamed, *whole) << text;
            }
        }
    }
}

TEST(StreamedRecords, HandsRecordsOverAsTheyArriveAndFailsLateFaults) {
    std::vector<std::string> taken;
    const RecordTaker taker = [&](FinderItemRecord&& r) { taken.push_back(r.name); };
    const std::string late_fault = "{\"items\":[" + record("a") + "," + record("b") + ",{\"path\":1}]}";
    EXPECT_FALSE(streamed_list(pull_from_text(late_fault), "items", taker));
    // The fault sits in the third element, after a and b were handed over. The call still fails,
    // so a caller must treat taken records as provisional until it returns.
    EXPECT_EQ(taken, (std::vector<std::string>{"a", "b"}));

    // Records already handed over cannot be taken back, so a second list is refused.
    taken.clear();
    const std::string twice = "{\"items\":[" + record("a") + "],\"items\":[" + record("b") + "]}";
    EXPECT_FALSE(streamed_list(pull_from_text(twice), "items", taker));
    EXPECT_EQ(taken, (std::vector<std::string>{"a"}));
}

TEST(StreamedRecords, AFailingReadFailsWithItsReason) {
    std::string text = "{\"items\":[" + record("a") + ",";
    bool sent = false;
    const PullBytes pull = [&](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
        // exchange() yields false on the first call and true afterwards: one good read, then the
        // failure.
        if (std::exchange(sent, true)) return std::unexpected("connection reset");
        std::copy(text.begin(), text.end(), buffer.begin());
        return text.size();
    };
    const auto listed = streamed_list(pull, "items");
    ASSERT_FALSE(listed);
    // The text breaks off after a comma, so a parse error would be possible too; the reader's own
    // reason must win.
    EXPECT_EQ(listed.error(), "connection reset");
}

}  // namespace
}  // namespace fl::finder_extension

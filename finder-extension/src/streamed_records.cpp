/*
 * Pulls a JSON body through the nlohmann SAX parser and hands over the elements of one top-level
 * list while the text is still being read. PullBuffer turns the pull callback into a stream, the
 * parser turns the stream into events, and StreamingBuilder builds a document from them, decoding
 * each element of the list as it closes and erasing it again. streamed_list then looks at the
 * outcome in a fixed order: read error, parse or decode error, and last the shape of what remains.
 */
#include "streamed_records.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <istream>
#include <streambuf>

namespace fl::finder_extension {

namespace {

using nlohmann::json;

// A read-only stream buffer over pull, so that the parser asks for bytes as it needs them.
class PullBuffer final : public std::streambuf {
public:
    explicit PullBuffer(const PullBytes& pull) : pull_(pull) {}
    const std::string& failure() const { return failure_; }

protected:
    int_type underflow() override {
        // A failed read stays failed: later calls report the end of the stream without pulling
        // again.
        if (!failure_.empty()) return traits_type::eof();
        auto got = pull_(buffer_);
        if (!got) {
            failure_ = got.error().empty() ? "the body could not be read" : got.error();
            return traits_type::eof();
        }
        if (*got == 0) return traits_type::eof();
        // The whole buffer is reused for each pull, so nothing read earlier can be put back once
        // the next chunk has arrived.
        setg(buffer_.data(), buffer_.data(), buffer_.data() + *got);
        // to_int_type keeps a byte of 0xFF apart from the end-of-file value.
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    // Held by reference, so the callback must outlive the stream that reads from it.
    const PullBytes& pull_;
    std::array<char, 64 * 1024> buffer_{};
    std::string failure_;
};

// Builds the document like the library's own DOM parser, except that every finished element of
// the top-level list under key is decoded and dropped at once.
class StreamingBuilder {
public:
    StreamingBuilder(std::string_view key, const RecordTaker& taker) : key_(key), taker_(taker) {}

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(json::number_integer_t v) { return value(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return value(v); }
    bool string(json::string_t& v) { return value(std::move(v)); }
    bool binary(json::binary_t&) { return false; }  // JSON text has none

    bool start_object(std::size_t) {
        stack_.push_back(place(json::object()));
        return true;
    }
    bool key(json::string_t& name) {
        // Creates the member at once and remembers its slot; the value event that follows fills it
        // through place().
        member_ = &(*stack_.back())[name];
        // Depth 1 means the top-level object, so a member of the same name deeper in the document
        // is built as usual.
        list_key_ = stack_.size() == 1 && name == key_;
        return true;
    }
    bool end_object() { return end(); }
    bool start_array(std::size_t) {
        // Read before place(), which clears the flag.
        const bool streamed = list_key_;
        // A second array under the key is refused before any of its elements is decoded.
        if (streamed && std::exchange(seen_list_, true)) {
            failure_ = key_ + " appears twice";
            return false;
        }
        json* array = place(json::array());
        if (streamed) streamed_ = array;
        stack_.push_back(array);
        return true;
    }
    bool end_array() { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        if (failure_.empty()) failure_ = error.what();
        return false;
    }

    const std::string& failure() const { return failure_; }
    json& document() { return root_; }

private:
    // Stores a value where the parser stands and returns its address: as the root, at the end of
    // the open array, or in the slot key() chose. The addresses on the stack stay valid because an
    // array gets no new sibling while its last element is still open.
    json* place(json v) {
        list_key_ = list_key_ && stack_.size() == 1;
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        *member_ = std::move(v);
        list_key_ = false;
        return member_;
    }
    bool value(json v) {
        // A scalar has no end event, so it counts as finished as soon as it is stored.
        place(std::move(v));
        return finished_child();
    }
    bool end() {
        // Popping first leaves the parent on top, which is what finished_child() compares with the
        // list.
        stack_.pop_back();
        return finished_child();
    }
    // Decodes the element just finished when its parent is the streamed list.
    bool finished_child() {
        // With key "items" and {"items":[{"a":1}]}, storing 1 finds the inner object on top and
        // does nothing; closing that object leaves the list on top, so the element is decoded.
        // Closing the list itself leaves the root on top.
        if (streamed_ == nullptr || stack_.empty() || stack_.back() != streamed_ || streamed_->empty()) return true;
        auto record = decode_item_record(streamed_->back());
        // Erased whether or not it decoded, so the list holds at most one element at a time.
        streamed_->erase(streamed_->size() - 1);
        if (!record) {
            failure_ = key_ + ": " + record.error();
            return false;
        }
        taker_(std::move(*record));
        return true;
    }

    std::string key_;
    json root_;
    // The open containers from the root inwards, as pointers into root_.
    std::vector<json*> stack_;
    json* member_ = nullptr;
    json* streamed_ = nullptr;
    bool list_key_ = false;
    bool seen_list_ = false;
    const RecordTaker& taker_;
    std::string failure_;
};

}  // namespace

std::expected<void, std::string> streamed_list(const PullBytes& pull, std::string_view key, const RecordTaker& taker) {
    PullBuffer buffer{pull};
    std::istream in{&buffer};
    StreamingBuilder builder{key, taker};
    const bool parsed = json::sax_parse(in, &builder);
    // Checked first, because a read that breaks off also makes the parser fail, and its syntax
    // error would hide the real cause.
    if (!buffer.failure().empty()) return std::unexpected(buffer.failure());
    if (!parsed) return std::unexpected(builder.failure().empty() ? std::string{"not JSON"} : builder.failure());
    // The streamed list is still here as an empty array, which is enough to check that the key was
    // present and held a list.
    const json& rest = builder.document();
    if (!rest.is_object()) return std::unexpected("not an object");
    const auto found = rest.find(key);
    if (found == rest.end() || found->is_null()) return std::unexpected(std::string{key} + " is missing");
    if (!found->is_array()) return std::unexpected(std::string{key} + " is not a list");
    return {};
}

// Collects the records in document order; on failure those already collected are discarded with
// the vector.
std::expected<std::vector<FinderItemRecord>, std::string> streamed_list(const PullBytes& pull, std::string_view key) {
    std::vector<FinderItemRecord> records;
    const RecordTaker taker = [&](FinderItemRecord&& record) { records.push_back(std::move(record)); };
    auto done = streamed_list(pull, key, taker);
    if (!done) return std::unexpected(done.error());
    return records;
}

// Views the text without copying it, so its characters must outlive the returned function. The
// lambda keeps the unread rest: ten characters read through a buffer of four give 4, 4, 2 and then
// 0.
PullBytes pull_from_text(std::string_view text) {
    return [text](std::span<char> buffer) mutable -> std::expected<std::size_t, std::string> {
        const std::size_t n = std::min(buffer.size(), text.size());
        std::copy_n(text.data(), n, buffer.data());
        text.remove_prefix(n);
        return n;
    };
}

}  // namespace fl::finder_extension

// Listing texts read as they are parsed: each element of the top-level array that is an
// object becomes an entry from its four keys as soon as it ends, so no document of the whole
// listing is ever built. Values of other keys, and elements that are no object, are passed
// over; a nested value under one of the four keys is kept whole (last_modified may be any JSON).
#include "finder/listing_entry.hpp"
#include "finder/listing_fields.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace fl::finder {

namespace {

using json = nlohmann::json;

class ListingReader final : public json::json_sax_t {
public:
    bool was_array() const { return was_array_; }
    std::vector<ListingEntry> take() { return std::move(entries_); }

    bool null() override { return value(json{}); }
    bool boolean(bool flag) override { return value(json(flag)); }
    bool number_integer(number_integer_t number) override { return value(json(number)); }
    bool number_unsigned(number_unsigned_t number) override { return value(json(number)); }
    bool number_float(number_float_t number, const string_t&) override { return value(json(number)); }
    bool string(string_t& text) override { return value(json(std::move(text))); }
    bool binary(binary_t&) override { return value(json{}); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (frames_.empty()) return true;
        if (frames_.back() == Frame::Entry) field_ = slot_of(name);
        if (frames_.back() == Frame::Keep) nested_key_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Frame {
        Top,    // the listing's array
        Entry,  // an object element of it
        Keep,   // a nested value under one of the entry's four keys
        Skip,   // anything else: passed over
    };
    enum class Slot { None, Name, Size, Mode, Modified };

    static Slot slot_of(std::string_view name) {
        if (name == "name") return Slot::Name;
        if (name == "size") return Slot::Size;
        if (name == "mode") return Slot::Mode;
        if (name == "last_modified") return Slot::Modified;
        return Slot::None;
    }

    json* slot(Slot which) {
        switch (which) {
            case Slot::Name: return &name_;
            case Slot::Size: return &size_;
            case Slot::Mode: return &mode_;
            case Slot::Modified: return &modified_;
            case Slot::None: break;
        }
        return nullptr;
    }

    // Stores a value where the current frame keeps it; none when the frame keeps nothing.
    json* place(json item) {
        if (frames_.back() == Frame::Keep) {
            json& parent = *kept_.back();
            if (parent.is_array()) {
                parent.push_back(std::move(item));
                return &parent.back();
            }
            json& child = parent[nested_key_];
            child = std::move(item);
            return &child;
        }
        if (frames_.back() != Frame::Entry) return nullptr;
        json* target = slot(field_);
        if (target == nullptr) return nullptr;
        *target = std::move(item);
        seen_[static_cast<std::size_t>(field_)] = true;
        return target;
    }

    bool value(json scalar) {
        if (frames_.empty()) return false;  // the listing is no array
        place(std::move(scalar));
        return true;
    }

    bool open(json container) {
        if (frames_.empty()) {
            if (!container.is_array()) return false;
            was_array_ = true;
            frames_.push_back(Frame::Top);
            return true;
        }
        if (frames_.back() == Frame::Top) {
            const bool entry = container.is_object();
            if (entry) start_entry();
            frames_.push_back(entry ? Frame::Entry : Frame::Skip);
            return true;
        }
        if (frames_.back() == Frame::Skip) {
            frames_.push_back(Frame::Skip);
            return true;
        }
        json* kept = place(std::move(container));
        if (kept != nullptr) kept_.push_back(kept);
        frames_.push_back(kept != nullptr ? Frame::Keep : Frame::Skip);
        return true;
    }

    bool close() {
        const Frame ended = frames_.back();
        frames_.pop_back();
        if (ended == Frame::Keep) kept_.pop_back();
        if (ended == Frame::Entry) finish_entry();
        return true;
    }

    void start_entry() {
        for (bool& seen : seen_) seen = false;
        field_ = Slot::None;
    }

    void finish_entry() {
        const auto held = [&](Slot which) { return seen_[static_cast<std::size_t>(which)] ? slot(which) : nullptr; };
        if (auto entry = read_entry_fields({held(Slot::Name), held(Slot::Size), held(Slot::Mode), held(Slot::Modified)}))
            entries_.push_back(std::move(*entry));
    }

    std::vector<ListingEntry> entries_;
    bool was_array_ = false;
    std::vector<Frame> frames_;
    Slot field_ = Slot::None;
    json name_, size_, mode_, modified_;
    bool seen_[5] = {};
    std::vector<json*> kept_;  // the nested values being kept, innermost last
    std::string nested_key_;
};

}  // namespace

std::optional<std::vector<ListingEntry>> read_listing_text(std::string_view text) {
    ListingReader reader;
    if (!json::sax_parse(text, &reader) || !reader.was_array()) return std::nullopt;
    return reader.take();
}

}  // namespace fl::finder

/*
 * Turns a parser's events into entries with a stack of frames whose top decides where the next
 * value goes. key() chooses the slot, value_slot() hands it out and marks it seen, and closing an
 * Entry frame builds the entry from the seen slots. Events must arrive in document order, and
 * close() only after a matching open(), since it pops frames_ unchecked.
 */
#include "finder/listing_frames.hpp"

#include "finder/listing_fields.hpp"

namespace fl::finder {

using json = nlohmann::json;

ListingFrames::Slot ListingFrames::slot_of(std::string_view name) {
    if (name == "name") return Slot::Name;
    if (name == "size") return Slot::Size;
    if (name == "mode") return Slot::Mode;
    if (name == "last_modified") return Slot::Modified;
    return Slot::None;
}

json* ListingFrames::slot(Slot which) {
    switch (which) {
        case Slot::Name: return &name_;
        case Slot::Size: return &size_;
        case Slot::Mode: return &mode_;
        case Slot::Modified: return &modified_;
        case Slot::None: break;
    }
    return nullptr;
}

json* ListingFrames::value_slot() {
    if (frames_.back() == Frame::Keep) {
        json& parent = *kept_.back();
        if (parent.is_array()) {
            parent.push_back(nullptr);
            return &parent.back();
        }
        return &parent[nested_key_];
    }
    if (frames_.back() != Frame::Entry) return nullptr;
    json* target = slot(field_);
    // A key given twice lands in the same slot, so its later value wins.
    if (target != nullptr) seen_[static_cast<std::size_t>(field_)] = true;
    return target;
}

bool ListingFrames::put(json value) {
    if (!started()) return false;
    if (json* target = value_slot()) *target = std::move(value);
    return true;
}

bool ListingFrames::open(bool object) {
    if (frames_.empty()) {
        if (object) return false;
        was_array_ = true;
        frames_.push_back(Frame::Top);
        return true;
    }
    if (frames_.back() == Frame::Top) {
        if (object) start_entry();
        frames_.push_back(object ? Frame::Entry : Frame::Skip);
        return true;
    }
    json* kept = frames_.back() == Frame::Skip ? nullptr : value_slot();
    if (kept != nullptr) {
        *kept = object ? json::object() : json::array();
        // The pointer stays valid because a parent gains no further element until this child
        // closes and leaves kept_.
        kept_.push_back(kept);
    }
    // Skipped containers are pushed too, so that each close() pops its own frame.
    frames_.push_back(kept != nullptr ? Frame::Keep : Frame::Skip);
    return true;
}

bool ListingFrames::close() {
    const Frame ended = frames_.back();
    frames_.pop_back();
    if (ended == Frame::Keep) kept_.pop_back();
    if (ended == Frame::Entry) finish_entry();
    return true;
}

void ListingFrames::key(std::string_view name) {
    if (frames_.empty()) return;
    if (frames_.back() == Frame::Entry) field_ = slot_of(name);
    if (frames_.back() == Frame::Keep) nested_key_.assign(name);
}

void ListingFrames::start_entry() {
    // The slots still hold the last entry's values, and seen_ alone tells which count: after
    // {"name":"a","size":5}, the entry {"name":"b"} must not take size 5.
    for (bool& seen : seen_) seen = false;
    field_ = Slot::None;
}

void ListingFrames::finish_entry() {
    const auto held = [&](Slot which) { return seen_[static_cast<std::size_t>(which)] ? slot(which) : nullptr; };
    if (auto entry = read_entry_fields({held(Slot::Name), held(Slot::Size), held(Slot::Mode), held(Slot::Modified)}))
        entries_.push_back(std::move(*entry));
}

}  // namespace fl::finder

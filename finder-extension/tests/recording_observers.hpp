/*
 * Turns the callbacks of an item or change listing into text lines a test can compare. Both
 * observers format their arguments and hand the line to their Recorder base, whose mutex lets
 * callbacks arrive on one thread while the test reads on another. Success and error both mark the
 * request finished, so one observer serves a single request.
 */
#pragma once
// Observers that write down what an enumerator told them, one line per call, and check that
// each request finished exactly once.
#include "fileprovider/enumerator.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace fl::finder_extension::testing {

namespace fp = fl::fileprovider;

// Two items give "a,b"; an empty list gives no text, so its line reads "items []".
inline std::string joined(const fp::ItemList& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ",") + item->item_identifier();
    return text;
}

class Recorder {
public:
    void add(std::string line, bool finish = false) {
        const std::lock_guard hold{mutex_};
        if (finish) {
            // A second finish fails the test without stopping it, and its line is still recorded.
            // A request that never ends shows as finished() staying false.
            EXPECT_FALSE(finished_) << "finished twice: " << line;
            finished_ = true;
        }
        lines_.push_back(std::move(line));
    }
    // A copy taken under the lock, so later callbacks cannot change what the caller holds.
    std::vector<std::string> lines() const {
        const std::lock_guard hold{mutex_};
        return lines_;
    }
    bool finished() const {
        const std::lock_guard hold{mutex_};
        return finished_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    bool finished_ = false;
};

inline std::string error_line(const fp::Error& error) {
    return "error " + error.domain + " " + std::to_string(error.code) + " " + error.description;
}

class RecordingEnumeration final : public fp::EnumerationObserver, public Recorder {
public:
    void did_enumerate_items(fp::ItemList items) override { add("items [" + joined(items) + "]"); }
    void finish_enumerating_up_to_page(std::optional<fp::Page> page) override {
        add(page ? "finish with page" : "finish", true);
    }
    void finish_enumerating_with_error(fp::Error error) override { add(error_line(error), true); }
};

class RecordingChanges final : public fp::ChangeObserver, public Recorder {
public:
    void did_update_items(fp::ItemList items) override { add("updated [" + joined(items) + "]"); }
    void did_delete_items_with_identifiers(std::vector<fp::ItemIdentifier> identifiers) override {
        std::string text;
        for (const auto& id : identifiers) text += (text.empty() ? "" : ",") + id;
        add("deleted [" + text + "]");
    }
    void finish_enumerating_changes_up_to_sync_anchor(fp::SyncAnchor anchor, bool more) override {
        // Anchor bytes "7" with more to come give "finish 7 more".
        add("finish " + anchor.bytes + (more ? " more" : ""), true);
    }
    void finish_enumerating_with_error(fp::Error error) override { add(error_line(error), true); }
};

}  // namespace fl::finder_extension::testing

// The drive's own commands in the Finder's context menu, each turned into requests to the
// desktop application, which opens its windows or tells its web interface.
#include "finder_item.hpp"
#include "provider.hpp"

#include <algorithm>

namespace fl::finder_extension {

namespace {

constexpr std::string_view kCaptionSend = "com.ferrylane.desktop.action.caption-send";
constexpr std::string_view kShare = "com.ferrylane.desktop.action.share";
constexpr std::string_view kOffline = "com.ferrylane.desktop.action.offline";
constexpr std::string_view kUnwatch = "com.ferrylane.desktop.action.unwatch";
constexpr std::string_view kChooseOneFolder = "Choose one folder to share.";

std::optional<fp::Error> failure_of(const BridgeResult<void>& done) {
    if (done) return std::nullopt;
    return finderCocoaError(done.error());
}

}  // namespace

// Carries out one command on one item, then signals the parent folder so that the system lists it
// again. A bridge error returns at once, before any signal. An action that matches none of the
// branches sends nothing to the bridge but still signals the parent.
BridgeResult<void> Provider::actOnItem(const std::string& action, const fp::ItemIdentifier& item) {
    const auto role = finderSourceRole(action);
    // Source roles and offline use the watch path; everything else, unwatch included, uses the
    // action path.
    const std::string path = action == kOffline || role ? finderWatchPath(item) : finderActionPath(item);
    if (role) {
        if (auto done = bridge_->assignSource(path, *role); !done) return done;
    } else if (action == kOffline) {
        if (auto done = bridge_->openWatchNotifications(path); !done) return done;
    } else if (action == kUnwatch) {
        if (auto done = bridge_->policy(path, "lazy"); !done) return std::unexpected(done.error());
        // The folder's own item changes pin and decoration.
        signal(finderIdentifier(path));
    }
    signal(finderParentIdentifier(path));
    return {};
}

// Actions do not read the cancelled flag: a request the user chose goes out once begun.
std::shared_ptr<fp::Progress> Provider::perform_action(const std::string& action, std::vector<fp::ItemIdentifier> items,
                                                       fp::ErrorCompletion completion) {
    auto progress = std::make_shared<fp::Progress>(1);
    tasks_.spawn([self = shared_from_this(), action, items = std::move(items), completion = std::move(completion)] {
        if (action == kCaptionSend) {
            std::vector<std::string> paths;
            for (const auto& item : items) {
                auto path = finderWatchPath(item);
                // Items that share a watch path are sent once, in the order of the selection:
                // paths A, B, A go out as A, B.
                if (std::ranges::find(paths, path) == paths.end()) paths.push_back(std::move(path));
            }
            return completion(failure_of(self->bridge_->sendToCaption(paths)));
        }
        if (action == kShare) {
            // An empty selection is refused just like two items or more, which also makes
            // items.front() below valid.
            if (items.size() != 1)
                return completion(finderCocoaError(FinderBridgeError::message(std::string{kChooseOneFolder})));
            return completion(failure_of(self->bridge_->share(finderActionPath(items.front()))));
        }
        // The first failure ends the call without undoing anything: if the second of three items
        // fails, the first stays changed, the third is not touched and no pull follows.
        for (const auto& item : items) {
            if (auto failed = failure_of(self->actOnItem(action, item))) return completion(failed);
        }
        // Pulls at once instead of waiting for the next poll tick. The completion runs when that
        // pass has ended, and reports success whatever the pass met.
        self->pullPending([completion] { completion(std::nullopt); });
    });
    return progress;
}

}  // namespace fl::finder_extension

/*
 * Ends a running tether session at most once and ties that ending to the release of the shell's
 * handle, not to the end of the record.
 */
#include "tether/tether_state.hpp"

#include <utility>

namespace fl::tether {

void drop_tether_state(TetherState& state) {
    state.session.with([](std::optional<TetherSession>& running) {
        if (!running) return;
        // Moving from an optional leaves it engaged, so the reset is what makes a second call
        // return early.
        TetherSession session = std::move(*running);
        running.reset();
        session.stop.request_stop();
        if (session.usb_tool) session.usb_tool->kill_and_reap();
    });
}

std::shared_ptr<TetherState> make_managed_tether_state() {
    auto record = std::make_shared<TetherState>();
    TetherState* raw = record.get();
    return std::shared_ptr<TetherState>(raw, [record = std::move(record)](TetherState*) mutable {
        drop_tether_state(*record);
        record.reset();  // the deleter itself lives on while weak references to the handle do
    });
}

}  // namespace fl::tether

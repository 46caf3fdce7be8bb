/*
 * Moves the start options and loaded maps into one shared state object, then keeps its count of
 * queued upload bytes as an atomic, changed without any field lock.
 */
#include "finder/bridge_state.hpp"

#include "platform/paths.hpp"

namespace fl::finder {

std::expected<std::filesystem::path, std::string> support_folder() { return platform::bridge_support_folder(); }

std::shared_ptr<FinderBridgeState> FinderBridgeState::create(FinderApp app, const platform::Clock& clock,
                                                             Options options) {
    // The constructor is private, so std::make_shared cannot reach it; handing the new object to a
    // shared_ptr is also what sets the weak self reference.
    return std::shared_ptr<FinderBridgeState>(new FinderBridgeState(std::move(app), clock, std::move(options)));
}

FinderBridgeState::FinderBridgeState(FinderApp app_handle, const platform::Clock& wall_and_mono, Options options)
    : session(std::move(options.session)),
      token(std::move(options.token)),
      support_dir(std::move(options.support_dir)),
      pins(std::move(options.loaded.pins)),
      watches(std::move(options.loaded.watches)),
      presence(std::move(options.loaded.presence)),
      keep_local(std::move(options.loaded.keep_local)),
      listings(std::move(options.loaded.listings)),
      listing_full(std::move(options.loaded.listing_full)),
      pacer(options.pacer ? std::move(options.pacer) : storage::TransferPacer::create(wall_and_mono)),
      app(std::move(app_handle)),
      clock(wall_and_mono) {}

void FinderBridgeState::add_queued_bytes(std::uint64_t bytes) { queued_bytes.fetch_add(bytes); }

void FinderBridgeState::subtract_queued_bytes(std::uint64_t bytes) {
    std::uint64_t held = queued_bytes.load();
    // A failed exchange reloads held, so the clamp is worked out again from the current count.
    // Giving back 150 of 100 stores 0 where a plain unsigned subtraction would wrap.
    while (!queued_bytes.compare_exchange_weak(held, held > bytes ? held - bytes : 0)) {
    }
}

}  // namespace fl::finder

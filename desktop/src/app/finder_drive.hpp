#pragma once
// The Finder drive's start and stop. One drive runs at a time: bridge_slot, an asynchronous
// lock over the running drive, is held by start, stop and every Finder command for its whole
// run, so they never overlap. A fresh start binds the bridge on 127.0.0.1 with a port of the
// system's choosing, announces it in connection.json, loads the state files and serves the
// routes before it adds the Finder domain; a failed add takes all of it down again. A start
// while the drive runs only takes the new session.
#include "app/app_context.hpp"
#include "app/async_slot.hpp"
#include "finder/bridge_state.hpp"
#include "finder/finder_helper.hpp"
#include "platform/stop_signal.hpp"
#include "shell/invocation.hpp"
#include "storage/storage_session.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace fl::bridge {
class BridgeThreads;
}

namespace fl::app {

// A running drive: the stop signal of its server, its state and port.
struct RunningBridge {
    std::shared_ptr<ShellEvents> events;  // outlives the state, which sends through it
    platform::StopSender stop;
    std::shared_ptr<finder::FinderBridgeState> state;
    std::uint16_t port = 0;
    std::unique_ptr<bridge::BridgeThreads> server;

    RunningBridge();
    RunningBridge(RunningBridge&&) noexcept;
    RunningBridge& operator=(RunningBridge&&) noexcept;
    ~RunningBridge();  // stops the server and joins its threads
};

using BridgeSlot = AsyncSlot<std::optional<RunningBridge>>;

// What the drive commands share; one per application context, made by setup.
struct FinderDrive {
    explicit FinderDrive(AppContext& app);
    AppContext& app;
    BridgeSlot bridge_slot;                 // bodies run on the blocking pool
    finder::FinderHelperPlaces helper_places;  // where the domain library is looked for
};

// {running, port, message} in that order.
struct FinderDriveStatus {
    bool running = false;
    std::uint16_t port = 0;
    std::string message;
};
nlohmann::ordered_json to_json(const FinderDriveStatus& status);
FinderDriveStatus running_status(std::uint16_t port);
FinderDriveStatus stopped_status();

// The start's argument checks, before the slot is taken: the storage server URL
// (check_server_url) and some credential; the session to start with.
std::expected<storage::StorageSession, std::string> checked_drive_session(storage::StorageSession session);

// With the slot held: replaces the session of a running drive, or starts afresh.
std::expected<FinderDriveStatus, std::string> start_drive(FinderDrive& drive, std::optional<RunningBridge>& slot,
                                                          storage::StorageSession session);

// With the slot held: stops what runs and asks the library to remove the domain in every case.
std::expected<void, std::string> stop_drive(FinderDrive& drive, std::optional<RunningBridge>& slot);

using SlotResult = std::expected<nlohmann::json, std::string>;

// Runs body(drive, slot) with bridge_slot held, on the blocking pool, and answers the call with
// what it returns; nothing thrown escapes into the pool.
template <class Body>
void with_bridge_slot(AppContext& app, shell::Invocation& call, Body body) {
    app.finder_drive->bridge_slot.lock([&app, responder = call.responder, body = std::move(body)](BridgeSlot::Hold hold) {
        try {
            responder.answer(body(*app.finder_drive, *hold));
        } catch (const std::exception& error) {
            responder.fail(std::string{"Could not reach the Finder drive: "} + error.what());
        }
    });
}

// The commands start_file_provider and stop_file_provider.
void start_file_provider(AppContext& app, shell::Invocation& call);
void stop_file_provider(AppContext& app, shell::Invocation& call);

}  // namespace fl::app

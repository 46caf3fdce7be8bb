#pragma once
// The extension's one error for bridge work, and its translation into the errors the File
// Provider system expects of a failed provider call.
#include "fileprovider/error.hpp"

#include <string>
#include <variant>

namespace fl::finder_extension {

struct FinderBridgeError {
    enum class Kind { Unauthenticated, Unreachable, NotFound, Quota, Message, Cancelled };
    Kind kind = Kind::Message;
    std::string text;  // empty for Cancelled
    // The desktop application answered with an error status; otherwise the request may or may
    // not have reached it. Not part of what the error says, so equality leaves it out.
    bool answered = false;

    static FinderBridgeError unauthenticated(std::string text) { return {Kind::Unauthenticated, std::move(text)}; }
    static FinderBridgeError unreachable(std::string text) { return {Kind::Unreachable, std::move(text)}; }
    static FinderBridgeError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
    static FinderBridgeError quota(std::string text) { return {Kind::Quota, std::move(text)}; }
    static FinderBridgeError message(std::string text) { return {Kind::Message, std::move(text)}; }
    static FinderBridgeError cancelled() { return {Kind::Cancelled, {}}; }

    bool operator==(const FinderBridgeError& other) const { return kind == other.kind && text == other.text; }
};

// The user texts of bridge failures.
inline constexpr std::string_view kTurnDriveOn = "Open Ferry Lane Desktop and turn the Mac drive on.";
inline constexpr std::string_view kLeaveDriveOn = "Open Ferry Lane Desktop and leave the Mac drive turned on.";
inline constexpr std::string_view kRequestFailed = "Ferry Lane could not complete that Finder request.";
inline constexpr std::string_view kUnexpectedResponse = "Ferry Lane returned an unexpected response.";
inline constexpr std::string_view kCannotReach = "Could not reach the Ferry Lane app.";

// A task that was cancelled before it did its work.
struct TaskCancelled {};

// Whatever a provider call can fail with: a bridge failure, a cancelled task, or an error the
// platform raised (a file operation), which keeps its own description.
using ProviderFailure = std::variant<FinderBridgeError, TaskCancelled, fileprovider::Error>;

fileprovider::Error finderCocoaError(const ProviderFailure& failure);

}  // namespace fl::finder_extension

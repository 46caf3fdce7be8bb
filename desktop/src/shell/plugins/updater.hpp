#pragma once
// The updater plug-in: signed in-place updates of the running executable.
//
//   check {}                  -> null, or {rid, currentVersion, version, date, body, rawJson}
//   download {rid}            downloads the package and verifies its signature
//   install {rid}             swaps the verified package in for the executable, then relaunches
//   download_and_install {rid}
// Download progress goes to the calling window as "updater:progress" events: {event:
// "Started", data: {contentLength}}, {event: "Progress", data: {chunkLength}}, {event:
// "Finished"}.
//
// The update endpoint answers 204 when there is nothing new, or JSON {version, notes,
// pub_date, url, signature}, where signature is base64 of the package's minisign signature
// text. A release that is not newer than the running version is no update. The package is
// the new executable itself; it is downloaded beside the old one (so the swap is one rename
// on one file system), and nothing replaces the old executable unless both signatures of the
// package verify against the update key and the signed trusted comment names ("version:X.Y.Z"
// among its words) the advertised version, newer than the running one.
#include "net/http_request.hpp"
#include "shell/plugin.hpp"
#include "shell/plugins/background_jobs.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace fl::shell::plugins {

struct UpdaterOptions {
    // Empty fields come from the compiled configuration when the plug-in attaches.
    std::string endpoint;    // with {{target}}, {{arch}} and {{current_version}}
    std::string public_key;  // base64 of the minisign public key text, as the build setting holds it
    std::string current_version;
    std::filesystem::path executable;  // empty: this process's own executable
    // Called after a successful install with the new executable's path; the application wires
    // it to its relaunch (which releases the single-instance lock first).
    std::function<void(const std::filesystem::path&)> relaunch;
};

// Version texts: digits and dots, optionally after "v" or "V", compared component by component
// as whole numbers with missing components as 0. A text of any other form is never newer.
bool is_newer_version(std::string_view candidate, std::string_view current);

class UpdaterPlugin final : public Plugin {
public:
    explicit UpdaterPlugin(UpdaterOptions options = {});
    ~UpdaterPlugin() override;
    std::string_view name() const override { return "updater"; }
    void attach(Shell& shell) override;
    bool handle(Invocation& call, Shell& shell) override;

private:
    void check(Invocation& call, Shell& shell);
    void download(Invocation& call, Shell& shell, bool then_install);
    void install(Invocation& call, Shell& shell);

    UpdaterOptions options_;
    net::CancelToken stopping_;  // ends running transfers when the plug-in goes
    BackgroundJobs jobs_;  // last member: joined before the rest goes
};

}  // namespace fl::shell::plugins

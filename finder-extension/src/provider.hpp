#pragma once
// Provider: the principal class of the extension. It serves one domain, asks the desktop
// application through its one FinderBridge for everything, and turns answers into items. Every
// asynchronous entry point returns a progress of one unit at once and does its work in a task
// of its own that ends the call exactly once.
#include "finder_bridge.hpp"
#include "finder_enumerator.hpp"
#include "fileprovider/domain.hpp"
#include "fileprovider/replicated_extension.hpp"
#include "tasks.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

namespace fl::finder_extension {

using GroupContainerLookup = std::function<std::optional<std::filesystem::path>(std::string_view group)>;

struct ProviderSetup {
    Tasks* tasks = nullptr;  // outlives the provider and everything it started
    FinderBridgeSetup bridge;
    GroupContainerLookup groupContainer = {};  // empty: the system's lookup
};

// The app group whose container the provider shares with the desktop application.
inline constexpr std::string_view finderAppGroup = "QZ7TEAMX42.com.ferrylane.desktop";

// A staged copy of a file the Finder handed over, inside the shared staging folder.
struct StagedUpload {
    std::filesystem::path url;
    std::int64_t size = 0;
};

// Resumes its one waiter exactly once, whichever of arm and the finishes comes first.
class DownloadGate {
public:
    void arm(std::function<void()> waiter);
    void finish();

private:
    std::mutex lock;
    std::function<void()> continuation;
    bool finished = false;
};

class Provider final : public fp::ReplicatedExtension, public std::enable_shared_from_this<Provider> {
public:
    // The provider of domain with its start-up probe already running.
    static std::shared_ptr<Provider> create(fp::Domain domain, ProviderSetup setup);

    void invalidate() override;
    std::shared_ptr<fp::Progress> item_for_identifier(const fp::ItemIdentifier& identifier,
                                                      fp::ItemCompletion completion) override;
    std::shared_ptr<fp::Progress> fetch_contents(const fp::ItemIdentifier& identifier,
                                                 std::optional<fp::ItemVersion> version,
                                                 fp::FetchCompletion completion) override;
    std::shared_ptr<fp::Progress> create_item(fp::ItemTemplate item, fp::ChangedFields fields,
                                              std::optional<std::filesystem::path> contents,
                                              fp::ChangeCompletion completion) override;
    std::shared_ptr<fp::Progress> modify_item(std::shared_ptr<const fp::Item> item, fp::ItemVersion base_version,
                                              fp::ChangedFields fields, std::optional<std::filesystem::path> contents,
                                              fp::ChangeCompletion completion) override;
    std::shared_ptr<fp::Progress> delete_item(const fp::ItemIdentifier& identifier, fp::ItemVersion base_version,
                                              fp::DeleteOptions options, fp::ErrorCompletion completion) override;
    std::expected<std::unique_ptr<fp::Enumerator>, fp::Error> enumerator_for_container(
        const fp::ItemIdentifier& container) override;
    std::shared_ptr<fp::Progress> perform_action(const std::string& action, std::vector<fp::ItemIdentifier> items,
                                                 fp::ErrorCompletion completion) override;

    // Tells the system that not-authenticated and server-unreachable are resolved.
    void signalFinderReady() const;
    // Asks the system to enumerate the container again.
    void signal(const fp::ItemIdentifier& container) const;

    const std::shared_ptr<FinderBridge>& bridge() const { return bridge_; }

    // Asks the system to download path, unless it is being fetched, awaited or was asked for
    // less than 3 s ago; done runs once the system has answered or 60 s have passed.
    void requestFile(const std::string& path, std::function<void()> done);
    // One pass over the desktop application's pending reply; done runs when it has ended, its
    // download requests included. Never fails towards its caller.
    void pullPending(std::function<void()> done);
    // Hands the file over for upload to path: staged for the app, else sent directly.
    BridgeResult<FinderItemRecord> uploadFinderFile(const std::string& path, const std::filesystem::path& file);
    std::expected<StagedUpload, fp::Error> stageFinderUpload(const std::filesystem::path& url);

    // The download records, one locked step each.
    bool claimDownload(const std::string& path);
    void finishDownload(const std::string& path);
    bool downloadStillRunning(const std::string& path);
    void noteDownloadRequested(const std::string& path);
    void noteDownloadWriting(const std::string& path);
    void noteDownloadFinished(const std::string& path);
    void noteDownloadRejected(const std::string& path);
    bool reserveDownloadRequest(const std::string& path);

    ~Provider() override;

private:
    Provider(fp::Domain domain, ProviderSetup setup);
    void probe(int attempt);
    static void poll(std::weak_ptr<Provider> weak, Tasks& tasks, TaskCancel cancel);
    // One selected item of an action other than caption-send and share.
    BridgeResult<void> actOnItem(const std::string& action, const fp::ItemIdentifier& item);
    // The common shape: a progress of one unit; the work runs in a task unless the progress was
    // cancelled by then, when cancelled() answers instead.
    template <class Work, class Cancelled>
    std::shared_ptr<fp::Progress> run(Work work, Cancelled cancelled);

    fp::Domain domain_;
    platform::Clock& clock_;
    GroupContainerLookup groupContainer_;
    std::shared_ptr<FinderBridge> bridge_;
    Tasks& tasks_;
    std::optional<TaskCancel> pollTask;

    std::mutex lock;  // guards the download records and lastWorkingSetSignal
    std::set<std::string> inFlight;
    std::map<std::string, platform::Clock::WallTime> requestedAt;
    std::map<std::string, platform::Clock::WallTime> awaitingFetch;
    std::set<std::string> writing;
    std::optional<platform::Clock::WallTime> lastWorkingSetSignal;  // none: the distant past
};

}  // namespace fl::finder_extension

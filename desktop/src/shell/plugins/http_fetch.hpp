#pragma once
// The http plug-in: pages reach the network through the native HTTPS client, bounded by the
// fetch scope of the calling grant.
//
//   fetch {clientConfig: {method, url, headers: [[name, value]…], data: [byte…] | null,
//          maxRedirections?, connectTimeout? (ms), proxy?}}      -> request number
//   fetch_send {rid}         -> {status, statusText, url, headers: [[name, value]…], bodyRid}
//   fetch_read_body {rid}    -> {data: base64 text, last: bool}
//   fetch_cancel {rid}       aborts a prepared or running request
//   fetch_cancel_body {rid}  stops a body; its connection is closed, not kept for reuse
//
// The scope is checked when the request is prepared, before anything is sent, and again on
// every redirect hop: a hop the scope does not admit ends the request. A proxy the page names
// is ignored (the client keeps the system's settings), and so is any URL user information:
// such URLs are refused outright.
#include "shell/plugin.hpp"
#include "net/http_client.hpp"
#include "shell/plugins/background_jobs.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>
#include <utility>


namespace fl::shell::plugins {

class HttpFetchPlugin final : public Plugin {
public:
    // Body chunks are at most this size, so a large body never sits whole in memory.
    static constexpr std::size_t kChunkBytes = 64U << 10U;

    HttpFetchPlugin();
    ~HttpFetchPlugin() override;
    std::string_view name() const override { return "http"; }
    bool handle(Invocation& call, Shell& shell) override;

private:
    struct Sending;

    void prepare(Invocation& call, Shell& shell);
    void send(Invocation& call, Shell& shell);
    // Waits for a reply head on the shell's loop while all it waits for is bytes on one kept
    // connection, so that the head reaches the page from the thread that read it; anything
    // else is waited for on a send thread.
    void step_on_loop(Shell& shell, std::shared_ptr<Sending> sending);
    // The reply's head to the page, and its body to a reader.
    void deliver(Shell& shell, Sending& sending, std::expected<net::HttpReply, net::HttpError> reply, bool on_send_thread);
    void read_body(Invocation& call, Shell& shell);
    void cancel(Invocation& call, Shell& shell);
    void cancel_body(Invocation& call, Shell& shell);
    std::expected<std::shared_ptr<net::HttpClient>, std::string> client_for(
        const Shell& shell, std::optional<std::size_t> scope, int max_hops,
        std::optional<std::chrono::milliseconds> connect_limit);

    // Runs a send (and then its body) on a thread kept from an earlier send, or a new one.
    void run_send(std::function<void()> job);
    // Called by a send whose thread has nothing left to wait for: the next send may be left
    // for it instead of waking another thread.
    void free_soon();

    // Remembers a transfer's cancel token, so the destructor can stop it before joining.
    void track(std::weak_ptr<void> owner, const net::CancelToken& token);

    std::mutex mutex_;
    // One client per scope, redirect limit and connect time-out, so connections are kept
    // between requests that ask for the same.
    std::map<std::tuple<std::size_t, int, long long>, std::shared_ptr<net::HttpClient>> clients_;
    std::vector<std::pair<std::weak_ptr<void>, net::CancelToken>> live_;
    // Send threads waiting a while for the next send: a page's requests come in runs, and
    // starting a thread costs more than a small request's own work.
    struct IdleThreads {
        std::mutex mutex;
        std::condition_variable work;
        std::deque<std::function<void()>> queue;
        std::size_t waiting = 0;
        std::size_t spinning = 0;   // of `waiting`, those still looking before they sleep
        std::size_t finishing = 0;  // busy threads that will look at the queue next
        std::atomic<std::size_t> queued = 0;  // queue.size(), read without the lock
        bool stopping = false;
    } idle_;
    BackgroundJobs jobs_;  // last member: joined before the rest goes
};

}  // namespace fl::shell::plugins

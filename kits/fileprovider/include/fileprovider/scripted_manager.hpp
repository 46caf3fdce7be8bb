#pragma once
// A manager backend for tests: records every call and answers each as scripted, at once, late
// from a thread of its own, or only when the test releases the held completion (never, if it
// does not). Unscripted calls are answered at once without an error.
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fileprovider/manager_backend.hpp"

namespace fl::fileprovider {

enum class ManagerOperation {
    AddDomain,
    RemoveDomain,
    SignalErrorResolved,
    ReimportItemsBelow,
    SignalEnumerator,
    RequestDownload,
};

enum class ReplyTiming {
    AtOnce,  // the completion runs inside the call
    Late,    // the completion runs on another thread after `delay`
    Held,    // the completion waits for answer_held()
};

struct ScriptedReply {
    ReplyTiming timing = ReplyTiming::AtOnce;
    std::chrono::milliseconds delay{0};
    std::optional<Error> error;
};

struct RecordedCall {
    ManagerOperation operation;
    Domain domain;
    std::optional<Error> error;  // the resolved error of SignalErrorResolved
    ItemIdentifier item;         // the item or container of the other calls
};

class ScriptedManagerBackend final : public ManagerBackend {
public:
    ScriptedManagerBackend() = default;
    // Waits for late answers still on their way; held completions are dropped unanswered.
    ~ScriptedManagerBackend() override;
    ScriptedManagerBackend(const ScriptedManagerBackend&) = delete;
    ScriptedManagerBackend& operator=(const ScriptedManagerBackend&) = delete;

    // The next unanswered call of operation gets reply; replies queue up in order.
    void script(ManagerOperation operation, ScriptedReply reply);
    void set_has_manager(bool has_manager);

    std::vector<RecordedCall> calls() const;
    std::vector<RecordedCall> calls_of(ManagerOperation operation) const;

    // Answers every held completion now, on the calling thread, each with its scripted error or
    // with `error` when one is given. Returns how many were answered.
    std::size_t answer_held(std::optional<Error> error = std::nullopt);
    // Blocks until every late answer has run.
    void wait_for_late_answers();

    void add_domain(const Domain& domain, Completion completion) override;
    void remove_domain(const Domain& domain, Completion completion) override;
    bool has_manager(const Domain& domain) override;
    void signal_error_resolved(const Domain& domain, const Error& error, Completion completion) override;
    void reimport_items_below(const Domain& domain, const ItemIdentifier& item, Completion completion) override;
    void signal_enumerator(const Domain& domain, const ItemIdentifier& container, Completion completion) override;
    void request_download(const Domain& domain, const ItemIdentifier& item, Completion completion) override;

private:
    struct Held {
        Completion completion;
        std::optional<Error> error;
    };

    void answer(RecordedCall call, Completion completion);

    mutable std::mutex mutex_;
    std::vector<RecordedCall> calls_;
    std::map<ManagerOperation, std::deque<ScriptedReply>> replies_;
    std::vector<Held> held_;
    std::vector<std::thread> late_;
    bool has_manager_ = true;
};

}  // namespace fl::fileprovider

/*
 * A manager backend for tests that records calls and answers them from a script. Each operation
 * has its own queue of replies; answer() records the call, takes the next reply and either
 * completes at once, keeps the completion for answer_held(), or completes it from a thread after a
 * delay. One mutex guards the queues, the record, the held completions and the threads.
 */
#include "fileprovider/scripted_manager.hpp"

#include <utility>

namespace fl::fileprovider {

// Threads still joinable when they are destroyed would end the process, so late answers are waited
// for; completions still held are dropped without an answer.
ScriptedManagerBackend::~ScriptedManagerBackend() { wait_for_late_answers(); }

void ScriptedManagerBackend::script(ManagerOperation operation, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    replies_[operation].push_back(std::move(reply));
}

void ScriptedManagerBackend::set_has_manager(bool has_manager) {
    std::lock_guard lock(mutex_);
    has_manager_ = has_manager;
}

std::vector<RecordedCall> ScriptedManagerBackend::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<RecordedCall> ScriptedManagerBackend::calls_of(ManagerOperation operation) const {
    std::vector<RecordedCall> matching;
    // calls() returns a copy, so moving its elements out leaves the record intact.
    for (auto& call : calls()) {
        if (call.operation == operation) matching.push_back(std::move(call));
    }
    return matching;
}

std::size_t ScriptedManagerBackend::answer_held(std::optional<Error> error) {
    std::vector<Held> held;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the list before any completion runs; a call that a completion makes and
        // that is held again waits for the next answer_held().
        held.swap(held_);
    }
    for (auto& entry : held) {
        // The given error replaces the scripted one; without it each call gets its own.
        if (entry.completion) entry.completion(error ? error : entry.error);
    }
    return held.size();
}

void ScriptedManagerBackend::wait_for_late_answers() {
    // A late completion may itself make calls that are answered late, so wait until none is left.
    for (;;) {
        std::vector<std::thread> late;
        {
            std::lock_guard lock(mutex_);
            if (late_.empty()) return;
            late.swap(late_);
        }
        // Joined outside the lock, since a late completion may need it to make further calls. Must
        // not run inside a late completion, which would then join its own thread.
        for (auto& thread : late) thread.join();
    }
}

// Records the call, takes its scripted reply and answers as the reply says. The completion never
// runs under the lock, so it may call back into this backend.
void ScriptedManagerBackend::answer(RecordedCall call, Completion completion) {
    ScriptedReply reply;
    {
        std::lock_guard lock(mutex_);
        auto& queued = replies_[call.operation];
        // With nothing scripted, the default reply stands.
        if (!queued.empty()) {
            reply = std::move(queued.front());
            queued.pop_front();
        }
        // Recorded before any answer, so a completion that looks at calls() already finds its own
        // call.
        calls_.push_back(std::move(call));
        if (reply.timing == ReplyTiming::Held) {
            held_.push_back(Held{std::move(completion), std::move(reply.error)});
            return;
        }
        if (reply.timing == ReplyTiming::Late) {
            // The thread is stored under the lock, so wait_for_late_answers() cannot miss it once
            // this call has returned.
            late_.emplace_back([completion = std::move(completion), reply = std::move(reply)] {
                std::this_thread::sleep_for(reply.delay);
                if (completion) completion(reply.error);
            });
            return;
        }
    }
    if (completion) completion(reply.error);
}

void ScriptedManagerBackend::add_domain(const Domain& domain, Completion completion) {
    answer(RecordedCall{ManagerOperation::AddDomain, domain, std::nullopt, {}}, std::move(completion));
}

void ScriptedManagerBackend::remove_domain(const Domain& domain, Completion completion) {
    answer(RecordedCall{ManagerOperation::RemoveDomain, domain, std::nullopt, {}}, std::move(completion));
}

bool ScriptedManagerBackend::has_manager(const Domain&) {
    std::lock_guard lock(mutex_);
    return has_manager_;
}

void ScriptedManagerBackend::signal_error_resolved(const Domain& domain, const Error& error, Completion completion) {
    answer(RecordedCall{ManagerOperation::SignalErrorResolved, domain, error, {}}, std::move(completion));
}

void ScriptedManagerBackend::reimport_items_below(const Domain& domain, const ItemIdentifier& item,
                                                  Completion completion) {
    answer(RecordedCall{ManagerOperation::ReimportItemsBelow, domain, std::nullopt, item}, std::move(completion));
}

void ScriptedManagerBackend::signal_enumerator(const Domain& domain, const ItemIdentifier& container,
                                               Completion completion) {
    answer(RecordedCall{ManagerOperation::SignalEnumerator, domain, std::nullopt, container}, std::move(completion));
}

void ScriptedManagerBackend::request_download(const Domain& domain, const ItemIdentifier& item, Completion completion) {
    answer(RecordedCall{ManagerOperation::RequestDownload, domain, std::nullopt, item}, std::move(completion));
}

}  // namespace fl::fileprovider

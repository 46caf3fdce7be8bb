// The pull loop: about twice a second the provider asks the desktop application what the Finder
// should know (GET /v1/pending) and turns the answer into signals, acknowledgements and a
// bounded group of download requests.
#include "finder_item.hpp"
#include "provider.hpp"

#include <algorithm>
#include <set>

namespace fl::finder_extension {

namespace {

constexpr auto kPollPause = std::chrono::milliseconds{500};
constexpr auto kWorkingSetEvery = std::chrono::seconds{2};

// Keeps the app's wish between 4 and 32, with 16 when it names none: 2 becomes 4 and 100 becomes
// 32. The lower bound also keeps negative numbers away from the unsigned cast.
std::size_t download_limit(const std::optional<std::int64_t>& slots) {
    const std::int64_t wanted = slots.value_or(16);
    return static_cast<std::size_t>(std::min<std::int64_t>(32, std::max<std::int64_t>(4, wanted)));
}

}  // namespace

// One tick of the loop. The next tick is scheduled only when the pass has ended, so the pause
// counts from there and the loop's own passes do not overlap.
void Provider::poll(std::weak_ptr<Provider> weak, Tasks& tasks, TaskCancel cancel) {
    if (cancel.cancelled()) return;
    const auto next = [weak, &tasks, cancel] {
        tasks.after(kPollPause, [weak, &tasks, cancel] { poll(weak, tasks, cancel); });
    };
    if (auto self = weak.lock()) return self->pullPending(next);
    next();
}

void Provider::pullPending(std::function<void()> done) {
    auto reply = bridge_->pending();
    // A failed request counts as nothing to do; the next tick asks again.
    if (!reply) return done();
    const std::vector<std::string> none;
    const auto& refresh = reply->refresh ? *reply->refresh : none;
    const auto& uploaded = reply->uploaded ? *reply->uploaded : none;
    if (refresh.empty() && reply->paths.empty() && uploaded.empty()) return done();

    bool workingSet = false;
    {
        const std::lock_guard hold{lock};
        const auto now = clock_.wall_now();
        // perform_action can run a pass beside the poll loop, so the check and the new time share
        // one lock and only one of them signals. With no earlier time the first pass signals at
        // once.
        if (!lastWorkingSetSignal || now - *lastWorkingSetSignal >= kWorkingSetEvery) {
            lastWorkingSetSignal = now;
            workingSet = true;
        }
    }
    if (workingSet) signal(std::string{fp::working_set_item_identifier});
    for (const auto& path : refresh) signal(finderIdentifier(path));
    if (!uploaded.empty()) {
        for (const auto& path : uploaded) signal(finderIdentifier(path));
        (void)bridge_->ack(uploaded);
    }
    // Collected in a set so that a folder with many pending files is signalled once per pass.
    std::set<fp::ItemIdentifier> parents;
    for (const auto& path : reply->paths) parents.insert(finderParentIdentifier(path));
    for (const auto& parent : parents) signal(parent);

    auto group = TaskGroup::make(tasks_, download_limit(reply->slots));
    for (const auto& path : reply->paths) {
        group->add([weak = weak_from_this(), path](std::function<void()> ended) {
            if (auto self = weak.lock()) return self->requestFile(path, std::move(ended));
            ended();
        });
    }
    group->close(std::move(done));
}

}  // namespace fl::finder_extension

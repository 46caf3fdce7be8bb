#pragma once
// The common shape of the provider's entry points, for the files that build them.
#include "provider.hpp"

namespace fl::finder_extension {

// A progress of one unit; the work runs in a task unless the progress was cancelled by then,
// when cancelled() answers with the user-cancelled error instead.
template <class Work, class Cancelled>
std::shared_ptr<fp::Progress> Provider::run(Work work, Cancelled cancelled) {
    auto progress = std::make_shared<fp::Progress>(1);
    tasks_.spawn([progress, work = std::move(work), cancelled = std::move(cancelled)]() mutable {
        if (progress->is_cancelled()) {
            cancelled(finderCocoaError(TaskCancelled{}));
            return;
        }
        work();
    });
    return progress;
}

}  // namespace fl::finder_extension

#include "imagecapture/gphoto2/worker.hpp"

#include "imagecapture/gphoto2/camera.hpp"
#include "imagecapture/gphoto2/landing.hpp"

#include <algorithm>
#include <iterator>

namespace fl::imagecapture::gphoto2 {

namespace {
// How long one wait for a camera event may keep a queued download waiting.
constexpr std::chrono::milliseconds event_wait{200};
constexpr const char* session_ended = "Could not download from the camera (its session has ended).";
}  // namespace

CameraWorker::CameraWorker(RunLoop& loop, std::weak_ptr<Gphoto2Camera> camera, CameraAddress address,
                           std::chrono::milliseconds relist_interval)
    : loop_(loop), camera_(std::move(camera)), address_(std::move(address)), relist_interval_(relist_interval) {
    thread_ = std::thread([this] { run(); });
}

CameraWorker::~CameraWorker() {
    stop();
    if (thread_.joinable()) thread_.join();
}

template <typename Apply>
void CameraWorker::post_to_camera(Apply apply) {
    loop_.post([camera = camera_, apply = std::move(apply)] mutable {
        if (auto held = camera.lock()) apply(*held);
    });
}

void CameraWorker::enqueue(DownloadJob job) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            jobs_.push_back(std::move(job));
            wake_.notify_all();
            return;
        }
    }
    fail(std::move(job), session_ended);
}

void CameraWorker::stop() {
    std::deque<DownloadJob> left;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        left.swap(jobs_);
    }
    wake_.notify_all();
    for (auto& job : left) fail(std::move(job), session_ended);
}

void CameraWorker::fail(DownloadJob job, std::string text) {
    loop_.post([completion = std::move(job.completion), text = std::move(text)] {
        completion(std::nullopt, Error{text});
    });
}

void CameraWorker::run() {
    serve();
    // However the session ended, nothing queued now or later waits for a camera that is gone.
    stop();
}

void CameraWorker::serve() {
    auto opened = Session::open(address_);
    if (!opened) {
        post_to_camera([error = opened.error()](Gphoto2Camera& camera) { camera.report_session_opened(Error{error}); });
        return;
    }
    Session& session = **opened;
    post_to_camera([](Gphoto2Camera& camera) { camera.report_session_opened(std::nullopt); });
    auto catalogue = session.list_card([](const CardEntry&) { return true; });
    if (!catalogue) {
        post_to_camera([error = catalogue.error()](Gphoto2Camera& camera) { camera.report_session_closed(Error{error}); });
        return;
    }
    // The paths are noted after the catalogue is on its way, so that the run loop does not
    // wait for them; sidecars count as seen too.
    std::vector<std::string> paths;
    paths.reserve(catalogue->size());
    for (const auto& entry : *catalogue) paths.push_back(entry.path());
    post_to_camera([entries = attach_sidecars(std::move(*catalogue))](Gphoto2Camera& camera) mutable {
        camera.apply_catalogue(std::move(entries));
    });
    seen_paths_.insert(std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
    while (watch(session)) {
    }
}

// One round of the worker: a download when one is queued, else a look for new files. Answers
// false once the worker is stopping.
bool CameraWorker::watch(Session& session) {
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    if (!jobs_.empty()) {
        DownloadJob job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        run_download(session, std::move(job));
        return true;
    }
    if (events_supported_) {
        lock.unlock();
        auto event = session.wait_for_event(event_wait);
        if (event && event->kind == CameraEventKind::NotSupported) {
            events_supported_ = false;
        } else if (event) {
            take_event(session, *event);
        } else {
            // The camera stopped answering; the browser notices its removal.
            lock.lock();
            wake_.wait_for(lock, relist_interval_);
        }
        return true;
    }
    if (wake_.wait_until(lock, next_relist_, [this] { return stopping_ || !jobs_.empty(); })) return true;
    lock.unlock();
    relist(session);
    next_relist_ = std::chrono::steady_clock::now() + relist_interval_;
    return true;
}

void CameraWorker::take_event(Session& session, const CameraEvent& event) {
    if (event.kind != CameraEventKind::FileAdded) return;
    auto entry = session.file_entry(event.folder, event.name);
    if (!entry || !seen_paths_.insert(entry->path()).second) return;
    post_to_camera([added = std::vector<CardEntry>{*entry}](Gphoto2Camera& camera) { camera.apply_changes(added, {}); });
}

void CameraWorker::relist(Session& session) {
    auto entries = session.list_card([this](const CardEntry& entry) { return !seen_paths_.contains(entry.path()); });
    if (!entries) return;
    std::set<std::string> now;
    for (const auto& entry : *entries) now.insert(entry.path());
    std::vector<CardEntry> added;
    for (auto& entry : attach_sidecars(std::move(*entries))) {
        if (!seen_paths_.contains(entry.path())) added.push_back(std::move(entry));
    }
    std::vector<std::string> removed;
    std::set_difference(seen_paths_.begin(), seen_paths_.end(), now.begin(), now.end(), std::back_inserter(removed));
    seen_paths_ = std::move(now);
    if (added.empty() && removed.empty()) return;
    post_to_camera([added = std::move(added), removed = std::move(removed)](Gphoto2Camera& camera) {
        camera.apply_changes(added, removed);
    });
}

void CameraWorker::run_download(Session& session, DownloadJob job) {
    auto landing = Landing::create(job.options.downloads_directory, job.options.save_as_filename, Numbering::FreeName);
    if (!landing) return fail(std::move(job), landing.error());
    if (auto got = session.download(job.card_folder, job.card_name, landing->fd()); !got) {
        return fail(std::move(job), got.error());
    }
    const auto durability = job.options.delete_after_successful_download ? Landing::Durability::Synced
                                                                         : Landing::Durability::Cached;
    if (auto kept = landing->keep(durability); !kept) return fail(std::move(job), kept.error());
    std::vector<std::string> landed_sidecars;
    if (job.options.download_sidecar_files) {
        for (const auto& sidecar : job.sidecars) {
            if (land_sidecar(session, job, landing->name(), sidecar, durability)) landed_sidecars.push_back(sidecar);
        }
    }
    if (job.options.delete_after_successful_download) {
        // The shot has landed; a card that refuses to let it go keeps a copy, nothing worse.
        // Its sidecars go with it when they landed too. The next listing reports the removal.
        (void)session.remove(job.card_folder, job.card_name);
        for (const auto& sidecar : landed_sidecars) (void)session.remove(job.card_folder, sidecar);
    }
    loop_.post([completion = std::move(job.completion), name = landing->name()] { completion(name, std::nullopt); });
}

// A sidecar lands under the shot's landed base name with its own extension, or not at all.
bool CameraWorker::land_sidecar(Session& session, const DownloadJob& job, const std::string& landed,
                                const std::string& sidecar, Landing::Durability durability) {
    const auto landed_dot = landed.rfind('.');
    const auto sidecar_dot = sidecar.rfind('.');
    const std::string name = landed.substr(0, landed_dot == 0 ? std::string::npos : landed_dot) +
                             (sidecar_dot == std::string::npos ? "" : sidecar.substr(sidecar_dot));
    auto landing = Landing::create(job.options.downloads_directory, name, Numbering::ExactName);
    if (!landing || !session.download(job.card_folder, sidecar, landing->fd())) return false;
    return landing->keep(durability).has_value();
}

}  // namespace fl::imagecapture::gphoto2

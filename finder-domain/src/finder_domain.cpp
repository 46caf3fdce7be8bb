/*
 * Adds, removes and signals one File Provider domain, turning the system's asynchronous calls into
 * blocking ones where a result is needed. Adding and removing start the work on the global queue,
 * and the caller waits on a shared PendingCall that the completion finishes. A successful add also
 * clears the sign-in errors and re-imports the root, without waiting for either to complete. The
 * working-set signal is only queued on the main queue, so it reports no outcome.
 */
#include "finder_domain.hpp"

#include <memory>
#include <optional>
#include <string>

#include "fileprovider/dispatch.hpp"
#include "fileprovider/manager.hpp"
#include "fileprovider/process_info.hpp"
#include "fileprovider/user_defaults.hpp"
#include "finder_error_buffer.hpp"
#include "finder_error_chain.hpp"
#include "pending_call.hpp"

namespace fl::finder_domain {
namespace {

using fileprovider::Domain;
using fileprovider::Error;
using fileprovider::FileProviderErrorCode;
using fileprovider::Manager;

constexpr fileprovider::OperatingSystemVersion first_supported_version{13, 0, 0};

bool domains_supported() { return fileprovider::is_operating_system_at_least(first_supported_version); }

// Tells the system that the errors the extension reports while signed out or offline are over.
// The completions are not waited for.
void signal_finder_signed_in(const Domain& domain) {
    // Without a manager for the domain the signals are skipped, and the add still counts as done.
    const auto manager = Manager::for_domain(domain);
    if (!manager) return;
    for (const auto code : {FileProviderErrorCode::NotAuthenticated, FileProviderErrorCode::ServerUnreachable}) {
        manager->signal_error_resolved(Error::make(code), {});
    }
}

// Re-imports the root once per user: the flag is set only when a re-import has completed
// without an error, so a failed one is tried again after the next successful add.
void refresh_finder_listing(const Domain& domain) {
    const auto defaults = fileprovider::standard_user_defaults();
    // Set by an earlier re-import that completed, so later adds skip the work.
    if (defaults->bool_for_key(reimport_flag_key)) return;
    const auto manager = Manager::for_domain(domain);
    if (!manager) return;
    // The completion may run long after add_domain has returned. It captures defaults itself so
    // that the object is still there to take the flag.
    manager->reimport_items_below(std::string(fileprovider::root_container_item_identifier),
                                  [defaults](std::optional<Error> error) {
                                      if (!error) defaults->set_bool(reimport_flag_key, true);
                                  });
}

}  // namespace

Domain ferry_lane_domain() { return Domain{std::string(domain_identifier), std::string(domain_display_name)}; }

std::int32_t add_domain(std::chrono::milliseconds wait_limit) {
    if (!domains_supported()) {
        store_finder_error(needs_macos_13_text);
        return 1;
    }
    // Shared with both callbacks, because the wait below may time out first. A late completion
    // then still finds a live object rather than a dead stack frame.
    auto call = std::make_shared<PendingCall>();
    fileprovider::global_queue_async([call, domain = ferry_lane_domain()] {
        Manager::add_domain(domain, [call, domain](std::optional<Error> error) {
            // An error saying the domain is already present is not a failure: it falls through to
            // the same steps as a fresh add.
            if (error && !finder_domain_already_present(*error)) {
                call->finish(error->description);
                return;
            }
            signal_finder_signed_in(domain);
            refresh_finder_listing(domain);
            // Comes last, so a caller that sees success knows that both follow-up requests have
            // been handed over, though not that they completed.
            call->finish(std::nullopt);
        });
    });
    return call->wait(wait_limit, add_timeout_text);
}

std::int32_t remove_domain(std::chrono::milliseconds wait_limit) {
    if (!domains_supported()) return 0;
    auto call = std::make_shared<PendingCall>();
    fileprovider::global_queue_async([call, domain = ferry_lane_domain()] {
        Manager::remove_domain(domain, [call](std::optional<Error> error) {
            // Being already gone is the wanted end state, so that error finishes the call as a
            // success.
            if (error && !finder_domain_already_gone(*error)) {
                call->finish(error->description);
            } else {
                call->finish(std::nullopt);
            }
        });
    });
    return call->wait(wait_limit, remove_timeout_text);
}

std::int32_t signal_working_set() {
    if (!domains_supported()) return 0;
    // The block owns its copy of the domain, since this function returns before the main queue
    // gets to it.
    fileprovider::main_queue_async([domain = ferry_lane_domain()] {
        if (const auto manager = Manager::for_domain(domain)) {
            manager->signal_enumerator(std::string(fileprovider::working_set_item_identifier), {});
        }
    });
    return 0;
}

}  // namespace fl::finder_domain

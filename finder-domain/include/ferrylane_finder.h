#ifndef FERRYLANE_FINDER_H
#define FERRYLANE_FINDER_H
/*
 * libFerryLaneFinder: adds, removes and signals the Finder drive's File Provider domain
 * "com.ferrylane.desktop.storage" ("Ferry Lane"). Every function may be called from any thread.
 * A status of 0 means success and 1 failure; after a failure, fl_finder_last_error() holds its
 * text until the next failure is stored.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FL_FINDER_EXPORT __attribute__((visibility("default")))

/* Adds the domain, blocking for up to 30 s while the system works. A domain that is already
 * present counts as added. Needs macOS 13 or later. */
FL_FINDER_EXPORT int32_t fl_finder_add_domain(void);

/* Removes the domain, blocking for up to 30 s. A domain that is already gone counts as removed;
 * before macOS 13 there is nothing to remove and the result is 0. */
FL_FINDER_EXPORT int32_t fl_finder_remove_domain(void);

/* Asks the system, from the main queue of this process, to enumerate the working set again.
 * Returns 0 at once. */
FL_FINDER_EXPORT int32_t fl_finder_signal_working_set(void);

/* The text of the most recent failure: a NUL-terminated UTF-8 text of at most 511 bytes in one
 * process-wide buffer of 512 bytes, empty before the first failure. Never a null pointer. */
FL_FINDER_EXPORT const char* fl_finder_last_error(void);

#ifdef __cplusplus
}
#endif

#endif

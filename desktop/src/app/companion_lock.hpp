#pragma once
// The single-instance lock: an exclusive advisory lock on
// "Library/Application Support/Ferry Lane/companion.lock", held for the life of the process.
// Two copies would both serve the Finder bridge and write the same state files.
#include <expected>
#include <string>

namespace fl::app {

// Takes the lock and writes "Ferry Lane Desktop (pid N)" into the file. Fails with the texts
// the start-up alert shows; a copy that already holds the lock is named in the failure. The
// file is opened close-on-exec, so a child process never keeps the lock after we are gone.
std::expected<void, std::string> acquire_companion_lock();

// Gives the lock up (before a relaunch). Safe to call when nothing is held.
void release_companion_lock();

}  // namespace fl::app

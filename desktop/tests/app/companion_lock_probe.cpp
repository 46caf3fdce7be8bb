// Test helper: companion_lock_probe [release] [spawn-child]
// Takes the companion lock and prints "ok" or "error: {text}". With "release" it gives the
// lock up again at once; with "spawn-child" it starts a long-lived child first, which must not
// inherit the lock. Then it waits until its standard input closes.
#include "app/companion_lock.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
    bool release = false;
    bool spawn_child = false;
    for (int i = 1; i < argc; ++i) {
        release = release || std::strcmp(argv[i], "release") == 0;
        spawn_child = spawn_child || std::strcmp(argv[i], "spawn-child") == 0;
    }
    auto locked = fl::app::acquire_companion_lock();
    if (!locked) {
        std::printf("error: %s\n", locked.error().c_str());
        return 1;
    }
    if (release) fl::app::release_companion_lock();
    if (spawn_child) {
        char sleep_name[] = "sleep";
        char seconds[] = "60";
        char* child_argv[] = {sleep_name, seconds, nullptr};
        pid_t child = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", 0, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", 1, 0);
        posix_spawnp(&child, "sleep", &actions, nullptr, child_argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        std::printf("child %d\n", child);
    }
    std::printf("ok\n");
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

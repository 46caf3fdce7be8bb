// ferrylane-desktop: process entry only.
#include "app/companion_lock.hpp"

#include <fmt/format.h>

int main() {
    if (auto locked = fl::app::acquire_companion_lock(); !locked) {
        fmt::print(stderr, "[companion-lock] {}\n", locked.error());
        return 1;
    }
    fl::app::release_companion_lock();
    return 0;
}

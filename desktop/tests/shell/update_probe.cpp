// A stand-in for the application executable in the updater tests: prints its version.
#include <cstdio>

int main() {
    std::puts("probe " FL_PROBE_VERSION);
    return 0;
}

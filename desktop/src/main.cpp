// ferrylane-desktop: process entry only.
#include "app/setup.hpp"

int main() { return fl::app::run_app(); }

// macOS builds use the system programs themselves.
#include "app/system_programs.hpp"

namespace fl::app {

std::unique_ptr<SystemPrograms> make_system_programs() {
    return make_macos_programs(platform::system_process_runner());
}

}  // namespace fl::app

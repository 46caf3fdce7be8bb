#include "imagecapture/gphoto2/held_libraries.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

namespace fl::imagecapture::gphoto2 {

HeldLibraries::HeldLibraries(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".so" || !it->is_regular_file(error)) continue;
        handles_.push_back(nullptr);  // room first, so a handle once opened is always kept
        if (void* handle = ::dlopen(it->path().c_str(), RTLD_LAZY | RTLD_LOCAL)) {
            handles_.back() = handle;
        } else {
            handles_.pop_back();
            // Read and so clear the failure, so that no later caller of dlerror takes it for its own.
            (void)::dlerror();
        }
    }
}

HeldLibraries::~HeldLibraries() {
    for (void* handle : handles_) ::dlclose(handle);
}

std::filesystem::path camera_driver_folder() {
    if (const char* folder = std::getenv("CAMLIBS"); folder != nullptr && *folder != '\0') return folder;
    return FL_GPHOTO2_DRIVER_DIR;
}

std::filesystem::path port_driver_folder() {
    if (const char* folder = std::getenv("IOLIBS"); folder != nullptr && *folder != '\0') return folder;
    return FL_GPHOTO2_PORT_DRIVER_DIR;
}

}  // namespace fl::imagecapture::gphoto2

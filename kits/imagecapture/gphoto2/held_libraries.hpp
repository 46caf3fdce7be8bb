#pragma once
// Driver libraries (camera or port) held loaded while libgphoto2 reads a driver list.
#include <filesystem>
#include <vector>

namespace fl::imagecapture::gphoto2 {

// libgphoto2 reads its driver list by loading each driver library, asking it what it drives
// and unloading it again, and with it every library it pulled in. Several drivers pull in the
// same large image libraries, which were then loaded and relocated anew for each of them.
// While one of these lives, every library of the folder stays loaded, so each of them and
// what it pulls in is loaded once. A library that cannot be loaded is left to libgphoto2,
// which reports it in its own way; everything is unloaded again when this ends.
class HeldLibraries {
public:
    explicit HeldLibraries(const std::filesystem::path& folder);
    ~HeldLibraries();
    HeldLibraries(const HeldLibraries&) = delete;
    HeldLibraries& operator=(const HeldLibraries&) = delete;

private:
    std::vector<void*> handles_;
};

// The folder libgphoto2 loads its camera drivers from: CAMLIBS when it is set and not empty,
// else the one the library was installed with.
std::filesystem::path camera_driver_folder();
// The folder libgphoto2 loads its port drivers from: IOLIBS when it is set and not empty, else
// the one the library was installed with.
std::filesystem::path port_driver_folder();

}  // namespace fl::imagecapture::gphoto2

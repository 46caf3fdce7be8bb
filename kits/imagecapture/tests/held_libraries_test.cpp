// Driver libraries held loaded for the length of a driver scan.
#include "imagecapture/gphoto2/held_libraries.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>

namespace fl::imagecapture::gphoto2 {
namespace {

namespace fs = std::filesystem;

bool is_loaded(const fs::path& library) {
    // RTLD_NOLOAD finds a library only if it is already loaded, so asking does not load it. A
    // handle found this way still adds a reference, which has to be closed again.
    void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        (void)::dlerror();
        return false;
    }
    ::dlclose(handle);
    return true;
}

TEST(HeldLibraries, HoldEveryLibraryOfTheFolderUntilTheyEnd) {
    const fs::path driver = port_driver_folder() / "disk.so";
    ASSERT_TRUE(fs::exists(driver)) << "no disk port driver at " << driver;
    fl::testing::TempFolder folder{"drivers-"};
    // The copy is a file of its own, so an installed driver loaded elsewhere in the process cannot
    // satisfy the checks.
    fs::copy_file(driver, folder / "disk.so");
    {
        const HeldLibraries held(folder.path());
        EXPECT_TRUE(is_loaded(folder / "disk.so"));
    }
    EXPECT_FALSE(is_loaded(folder / "disk.so"));
}

TEST(HeldLibraries, SkipWhatCannotBeLoadedAndLeaveNoFailureForTheNextCaller) {
    fl::testing::TempFolder folder{"drivers-"};
    std::ofstream(folder / "broken.so") << "not a library";
    // Covers both a file that is no library and a folder that does not exist.
    for (const fs::path& path : {folder.path(), folder / "missing"}) {
        const HeldLibraries held(path);
        EXPECT_EQ(::dlerror(), nullptr) << path;
    }
}

}  // namespace
}  // namespace fl::imagecapture::gphoto2

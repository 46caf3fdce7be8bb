#pragma once
// Points HOME at a fresh folder for the life of a test, so nothing touches the real home.
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace fl::testing {

class ScopedHome {
public:
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    TempFolder folder_{"fl-home-"};
    ScopedEnv home_{"HOME", folder_.path().string()};
};

}  // namespace fl::testing

#pragma once
// Points TMPDIR (and HOME) at a fresh folder for the life of a test, so the private temporary
// folders the code makes there are the test's own.
#include "support/scoped_env.hpp"
#include "support/scoped_home.hpp"

#include <unistd.h>

#include <string>
#include <string_view>

namespace fl::testing {

class ScopedTmpdir {
public:
    const std::filesystem::path& path() const { return home_.path(); }
    // The per-user folder private_temp_folder(name) makes below TMPDIR.
    std::filesystem::path private_folder(std::string_view name) const {
        return path() / (std::string{name} + "-" + std::to_string(::getuid()));
    }

private:
    ScopedHome home_;
    ScopedEnv tmpdir_{"TMPDIR", home_.path().string()};
};

}  // namespace fl::testing

#pragma once
// The library over a scripted manager: each test gets a fresh backend, user defaults in memory
// and a supported macOS version.
#include <gtest/gtest.h>

#include <memory>

#include "fileprovider/manager_backend.hpp"
#include "fileprovider/process_info.hpp"
#include "fileprovider/scripted_manager.hpp"
#include "fileprovider/user_defaults.hpp"
#include "finder_domain.hpp"

namespace fl::finder_domain {

class DomainFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fileprovider::set_manager_backend(backend_);
        fileprovider::set_standard_user_defaults(defaults_);
        fileprovider::set_operating_system_version(fileprovider::OperatingSystemVersion{14, 0, 0});
    }
    void TearDown() override {
        backend_->wait_for_late_answers();
        fileprovider::set_manager_backend(nullptr);
        fileprovider::set_standard_user_defaults(nullptr);
        fileprovider::set_operating_system_version(std::nullopt);
    }

    std::shared_ptr<fileprovider::ScriptedManagerBackend> backend_ =
        std::make_shared<fileprovider::ScriptedManagerBackend>();
    std::shared_ptr<fileprovider::UserDefaults> defaults_ = std::make_shared<fileprovider::UserDefaults>("");
};

}  // namespace fl::finder_domain

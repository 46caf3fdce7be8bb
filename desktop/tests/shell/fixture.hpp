#pragma once
// A fake shell with the real compiled configuration, the six plug-ins (scripted dialogs,
// recorded notifications, stores under a temporary folder) and a command handler that knows
// two commands.
#include "config/compiled_config.hpp"
#include "shell/args.hpp"
#include "shell/fake/fake_shell.hpp"
#include "shell/plugins/registry.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace fl::shell::testing {

struct ShellFixture : ::testing::Test {
    fl::testing::TempFolder temp{"fl-shell-"};
    std::filesystem::path folder = temp.path();
    std::shared_ptr<plugins::ScriptedDialogs> dialogs = std::make_shared<plugins::ScriptedDialogs>();
    std::shared_ptr<plugins::RecordedNotifications> notices = std::make_shared<plugins::RecordedNotifications>();
    std::vector<std::string> handled;
    std::unique_ptr<fake::FakeShell> shell;

    void SetUp() override {
        ShellBuilder builder;
        plugins::register_plugins(builder, {dialogs, notices, folder / "store"});
        builder.command_handler([this](Invocation& call) {
            if (call.command == "update_tray_menu") {
                auto count = required_arg<std::uint32_t>(call, "sessionCount");
                if (!count) return call.responder.fail(count.error()), true;
                handled.push_back(call.command);
                return call.responder.ok(*count), true;
            }
            if (call.command == "transfer_board_snapshot" || call.command == "forward_oauth_message") {
                handled.push_back(call.command);
                return call.responder.ok(), true;
            }
            return false;
        });
        auto config = std::make_shared<const config::CompiledConfig>(config::build_compiled_config({}));
        shell = std::make_unique<fake::FakeShell>(std::move(builder), config);
        ASSERT_TRUE(shell->start());
    }
    void TearDown() override {
        shell.reset();
        std::filesystem::remove_all(folder);
    }

    std::shared_ptr<fake::FakeWindow> open(const std::string& label) {
        WindowOptions options;
        options.label = label;
        auto made = shell->create_window(options);
        EXPECT_TRUE(made);
        return shell->fake_window(label);
    }
};

}  // namespace fl::shell::testing

/*
 * Checks the shell's command interface from two sides: direct calls made under a window's label,
 * and raw JSON messages posted the way a page would post them. The direct calls pin refusal and
 * decoding errors word for word, so a changed text or a changed order of checks fails here. The
 * page tests send a message through token, origin and delivery, then read what the window recorded
 * as answers. Other tests need no shell and cover argument decoding, address handling, the
 * bootstrap script and the writing of answers.
 */
#include "fixture.hpp"

#include "shell/page_protocol.hpp"

namespace fl::shell {
namespace {

using testing::ShellFixture;
using config::Origin;

// One call and its exact outcome. The origin is separate from the label, so the same window can be
// tried as a local and as a remote page.
struct RefusalCase {
    std::string label;
    std::string command;
    Origin origin;
    std::string expected;  // error text, or "" for success
};

TEST_F(ShellFixture, RefusalOrderAndTexts) {
    // The rows fix the order of the checks. oauth-signin asking for no_such_command is told "not
    // allowed by ACL", the same as for a real command, while main asking locally gets "not found".
    // Names are compared exactly, so other letter case or a trailing space makes an unknown
    // command. For main, a known command without a grant, such as app.hide, is refused by the ACL
    // and is not reported as missing.
    const RefusalCase cases[] = {
        {"main", "transfer_board_snapshot", Origin::Local, ""},
        {"finder-share", "transfer_board_snapshot", Origin::Local, ""},
        {"oauth-signin", "transfer_board_snapshot", Origin::Local, "Command transfer_board_snapshot not allowed by ACL"},
        {"oauth-signin", "no_such_command", Origin::Local, "Command no_such_command not allowed by ACL"},
        {"main", "no_such_command", Origin::Remote, "Command no_such_command not allowed by ACL"},
        {"main", "no_such_command", Origin::Local, "Command no_such_command not found"},
        {"main", "HTTP_SEND", Origin::Local, "Command HTTP_SEND not found"},
        {"main", "http_send ", Origin::Local, "Command http_send  not found"},
        {"main", "forward_oauth_message", Origin::Local, "Command forward_oauth_message not allowed by ACL"},
        {"main", "transfer_board_snapshot", Origin::Remote, "Command transfer_board_snapshot not allowed by ACL"},
        {"some-window", "transfer_board_snapshot", Origin::Local, "Command transfer_board_snapshot not allowed by ACL"},
        // Granted, but the handler does not know it (yet).
        {"main", "http_send", Origin::Local, "Command http_send not found"},
        {"main", "app.hide", Origin::Local, "Command app.hide not allowed by ACL"},
        {"status-bar", "process.exit", Origin::Local, "Command process.exit not allowed by ACL"},
    };
    for (const auto& c : cases) {
        auto answer = shell->call(c.label, c.command, Json::object(), c.origin);
        if (c.expected.empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // read from a successful answer.
            EXPECT_TRUE(answer) << c.label << " " << c.command << ": " << answer.error();
        } else {
            // Must be an ASSERT: reading error() on the next line is valid only for a failed
            // answer.
            ASSERT_FALSE(answer) << c.label << " " << c.command;
            EXPECT_EQ(answer.error(), c.expected);
        }
    }
    // Only the granted calls reached the handler; forward_oauth_message never did.
    EXPECT_EQ(handled, (std::vector<std::string>{"transfer_board_snapshot", "transfer_board_snapshot"}));
}

TEST_F(ShellFixture, ArgumentDecodingTexts) {
    struct Case {
        Json args;
        std::string expected;
    };
    // The upper limit lies between 4294967295 and 4294967296; the latter must be refused, since a
    // plain cast to 32 bits would turn it into 0. Numbers are quoted in the error text, while a
    // string is named by its type without its content.
    const Case cases[] = {
        {Json::object(), "command update_tray_menu missing required key sessionCount"},
        {{{"sessionCount", -1}}, "invalid args `sessionCount` for command `update_tray_menu`: expected an unsigned 32-bit integer, found number -1"},
        {{{"sessionCount", 1.5}}, "invalid args `sessionCount` for command `update_tray_menu`: expected an unsigned 32-bit integer, found number 1.5"},
        {{{"sessionCount", "3"}}, "invalid args `sessionCount` for command `update_tray_menu`: expected an unsigned 32-bit integer, found a string"},
        {{{"sessionCount", 4294967296ULL}}, "invalid args `sessionCount` for command `update_tray_menu`: expected an unsigned 32-bit integer, found number 4294967296"},
    };
    for (const auto& c : cases) {
        auto answer = shell->call("main", "update_tray_menu", c.args);
        ASSERT_FALSE(answer) << c.args.dump();
        EXPECT_EQ(answer.error(), c.expected);
    }
    // The accepted value comes back as the answer, so the decoded number itself is checked and not
    // just the lack of an error.
    EXPECT_EQ(*shell->call("main", "update_tray_menu", {{"sessionCount", 7}}), Json(7));
}

TEST(Args, U16RangeAndOptionalNull) {
    Invocation call;
    call.command = "start_tether_ftp";
    // 65536 is one above the 16-bit maximum of 65535 and would wrap to 0 in a plain cast.
    call.args = {{"port", 65536}, {"mode", nullptr}};
    auto port = required_arg<std::uint16_t>(call, "port");
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error(), "invalid args `port` for command `start_tether_ftp`: expected an unsigned 16-bit integer, found number 65536");
    // There are two levels of result here: the outer one says decoding succeeded, the inner one
    // says whether a value was given. A null argument is a success without a value.
    auto mode = optional_arg<std::string>(call, "mode");
    ASSERT_TRUE(mode);
    EXPECT_FALSE(mode->has_value());
    // The args still hold the port, yet changing the payload kind alone changes the error, so the
    // kind is examined before the value.
    call.payload = PayloadKind::Bytes;
    EXPECT_EQ(required_arg<std::uint16_t>(call, "port").error(),
              "command start_tether_ftp expected a value for key port but the IPC call used a bytes payload");
}

TEST_F(ShellFixture, PageMessagesNeedTheWindowsSecretAndOurOrigin) {
    auto main = open("main");
    // The later messages are copies of this one with a new id and one thing wrong, so each refusal
    // has a single cause.
    const auto good = Json{{"id", 1}, {"cmd", "app.version"}, {"token", main->token()}, {"args", Json::object()}};
    shell->post_message("main", good.dump());
    auto bad = good;
    bad["id"] = 2;
    bad["token"] = "0000";
    shell->post_message("main", bad.dump());
    // Text that does not parse gets no answer, which is why four posts lead to three answers.
    shell->post_message("main", "not json");
    // The next message still carries the token read at the start; what has changed is the page the
    // window shows, and that is enough for a refusal.
    main->load("http://127.0.0.1:9/remote.html");
    auto remote = good;
    remote["id"] = 3;
    shell->post_message("main", remote.dump());

    const auto answers = main->answers();
    ASSERT_EQ(answers.size(), 3U);
    EXPECT_EQ(answers[0], (Json{{"ok", true}, {"value", "1.0.1"}}));
    // A wrong token and a remote page get the same text as a missing grant, so the answer does not
    // tell which check failed.
    EXPECT_EQ(answers[1], (Json{{"ok", false}, {"value", "Command app.version not allowed by ACL"}}));
    EXPECT_EQ(answers[2], (Json{{"ok", false}, {"value", "Command app.version not allowed by ACL"}}));
}

// Covers the gap between computing an answer and delivering it. The address is checked again at
// delivery, because a call that was allowed when made may find another page in the window.
TEST_F(ShellFixture, AnAnswerNeverReachesARemotePageThatReplacedTheCaller) {
    auto main = open("main");
    auto message = Json{{"id", 9}, {"cmd", "app.version"}, {"token", main->token()}};
    // The answer is posted; the page goes remote before the main thread delivers it.
    shell->handle_page_message({"main", main->url(), main->token()}, message.dump(),
                               [main](const std::string& answer) { main->record_answer(answer); });
    // The load has to come before run_pending(), which does the delivery; the other way round, the
    // answer would go to the page that asked for it.
    main->load("http://127.0.0.1:9/elsewhere.html");
    shell->run_pending();
    EXPECT_TRUE(main->answers().empty());
}

TEST_F(ShellFixture, BytesPayloadReachesTheHandlerAsBytes) {
    auto main = open("main");
    // Sends bytes in place of args. The command wants a named key, so its complaint about a bytes
    // payload shows that the kind survived the way from the page message to the handler.
    shell->post_message("main", Json{{"id", 4}, {"cmd", "update_tray_menu"}, {"token", main->token()}, {"bytes", "AAEC"}}.dump());
    ASSERT_EQ(main->answers().size(), 1U);
    EXPECT_EQ(main->answers()[0]["value"],
              "command update_tray_menu expected a value for key sessionCount but the IPC call used a bytes payload");
}

TEST_F(ShellFixture, CoreOperations) {
    open("main");
    EXPECT_EQ(*shell->call("main", "app.version"), "1.0.1");
    EXPECT_EQ(*shell->call("main", "app.name"), "Ferry Lane");
    EXPECT_TRUE(shell->call("main", "app.set_theme", {{"theme", "dark"}}));
    EXPECT_EQ(shell->theme(), "dark");
    // A null theme clears the earlier choice, which then reads back as an empty string.
    EXPECT_TRUE(shell->call("main", "app.set_theme", {{"theme", nullptr}}));
    EXPECT_EQ(shell->theme(), "");
    // The window object lets the test set and read state directly, so the commands are compared
    // with the window and not just with each other.
    auto main = shell->fake_window("main");
    main->set_maximized(true);
    EXPECT_EQ(*shell->call("main", "window.is_maximized"), true);
    EXPECT_TRUE(shell->call("main", "window.unmaximize"));
    EXPECT_TRUE(shell->call("main", "window.set_size", {{"width", 1000}, {"height", 700}}));
    EXPECT_EQ(*shell->call("main", "window.inner_size"), (Json{{"width", 1000}, {"height", 700}}));
    EXPECT_EQ(*shell->call("main", "window.scale_factor"), 1.0);
    EXPECT_TRUE(shell->call("main", "window.hide"));
    EXPECT_FALSE(main->is_visible());
    // The parent step is resolved in the result: a/b/../c.txt becomes a/c.txt.
    EXPECT_EQ(*shell->call("main", "path.join", {{"paths", {"a", "b", "../c.txt"}}}), "a/c.txt");
    EXPECT_EQ(shell->call("main", "image.new_rgba").error(), "image.new_rgba is not supported on this platform");
}

TEST_F(ShellFixture, ManagedStateFirstRegistrationWins) {
    struct Counter {
        int value;
    };
    EXPECT_TRUE(shell->state().manage(std::make_shared<Counter>(Counter{1})));
    // State is looked up by type, so a second Counter is turned away and the first keeps its value
    // of 1. A type that was not registered, such as int below, reads as nullptr.
    EXPECT_FALSE(shell->state().manage(std::make_shared<Counter>(Counter{2})));
    auto counter = shell->state().get<Counter>();
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->value, 1);
    EXPECT_EQ(shell->state().get<int>(), nullptr);
}

TEST(PageProtocol, AddressesAndBootstrap) {
    EXPECT_EQ(resolve_address("index.html"), "ferrylane://app/index.html");
    EXPECT_EQ(resolve_address("about:blank"), "about:blank");
    EXPECT_EQ(resolve_address("https://example.test/x"), "https://example.test/x");
    EXPECT_TRUE(is_app_url("ferrylane://app/index.html"));
    // The host must match as a whole: "apple" begins with "app" but is a different host. An app
    // address placed behind another scheme, as in the next check, does not count either.
    EXPECT_FALSE(is_app_url("ferrylane://apple/index.html"));
    EXPECT_FALSE(is_app_url("http://ferrylane://app/"));
    // The query and the fragment are cut off and the path loses its leading slash; an empty path
    // stands for index.html.
    EXPECT_EQ(app_path("ferrylane://app/assets/a.js?x#y"), "assets/a.js");
    EXPECT_EQ(app_path("ferrylane://app/"), "index.html");
    const auto boot = page_bootstrap(config::page_scripts(), "main", "abc123");
    // Matched as one exact piece of text, so the order of the keys and the lack of spaces count
    // too. The next check makes sure that the placeholder was replaced.
    EXPECT_NE(boot.find(R"({"label":"main","origin":"ferrylane://app/","token":"abc123"})"), std::string::npos);
    EXPECT_EQ(boot.find("__FERRY_BOOT__"), std::string::npos);
}

// Plain text answers are written out directly; every answer must read exactly as the general
// JSON writer's would, escapes and replaced bytes included.
TEST(PageProtocol, AnswersReadAsTheGeneralWriterWritesThem) {
    // The strings cover what direct writing could get wrong: quotes, backslashes, control
    // characters, valid UTF-8 and bytes that are not UTF-8. JSON lets 0x7f stand unescaped, unlike
    // 0x01. The long and the empty string are the plain extremes; an object, a null and an error
    // complete the set.
    const std::vector<std::expected<Json, std::string>> results = {
        Json(std::string(100000, 'A') + "+/="), Json(""),          Json("say \"hi\""), Json("C:\\photos"),
        Json("line\nbreak\x01"),                Json("caf\xc3\xa9"), Json("\xff\xfe"),   Json("tab\x7f"),
        Json{{"value", "x"}},                  Json(nullptr),      std::unexpected(std::string("Could not read file")),
    };
    for (const auto& result : results) {
        const Json general = {{"ok", result.has_value()}, {"value", result ? *result : Json(result.error())}};
        // The replace handler makes dump() write U+FFFD for invalid bytes; with the default
        // handler the row of invalid bytes would throw.
        EXPECT_EQ(answer_text(result), general.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

}  // namespace
}  // namespace fl::shell

// The control session over real sockets on 127.0.0.1: replies byte for byte, login rules,
// limits, and what raw peers send that no real client would.
#include "ftp_test_support.hpp"

#include <gmock/gmock.h>

namespace fl::testing {
namespace {

// The text to send has no line end and the expected reply has none either: command() deals with
// both, while send() and line() work with the raw bytes.
struct Exchange {
    const char* send;
    const char* reply;
};

// Commands answered the same way before login, with their exact reply lines.
TEST(FtpSession, GreetsAndAnswersBeforeLogin) {
    FtpServerHarness server;
    RawClient client{server.port()};
    EXPECT_EQ(client.line(), "220 Ferry Lane Desktop ready\r\n");
    // Commands that exist but need a login get 530, whereas unsupported ones get 502 whether or
    // not anyone is logged in. " NOOP" is among the latter because its leading blank leaves the
    // verb empty.
    for (const Exchange& step : {
             Exchange{"SYST", "215 UNIX Type: L8"}, Exchange{"NOOP", "200 OK"}, Exchange{"noop", "200 OK"},
             Exchange{"ALLO 5000", "200 OK"}, Exchange{"OPTS UTF8 ON", "200 OK"},
             Exchange{"CWD /", "530 Please log in"}, Exchange{"PWD", "530 Please log in"},
             Exchange{"STOR x.jpg", "530 Please log in"}, Exchange{"RETR x", "502 Command not implemented"},
             Exchange{"DELE", "502 Command not implemented"}, Exchange{"XCUP", "502 Command not implemented"},
             Exchange{" NOOP", "502 Command not implemented"}, Exchange{"ABOR", "226 Aborted"},
         }) {
        EXPECT_EQ(client.command(step.send), step.reply) << step.send;
    }
    client.send("FEAT\r\n");
    std::string feat;
    // The reply is seven lines: a heading, five features and the end line. All of them must be
    // read, or each later command would be compared with a leftover line.
    for (int i = 0; i < 7; ++i) feat += client.line();
    EXPECT_EQ(feat, "211-Features:\r\n PASV\r\n EPSV\r\n UTF8\r\n SIZE\r\n MDTM\r\n211 End\r\n");
    // Empty lines and lines of "\r" get no reply: the next reply belongs to NOOP.
    client.send("\r\n\n\r\r\r\n");
    EXPECT_EQ(client.command("NOOP"), "200 OK");
    EXPECT_EQ(client.command("QUIT"), "221 Goodbye");
    EXPECT_TRUE(client.closed_by_server());
}

TEST(FtpSession, LoginRules) {
    FtpServerHarness server;
    RawClient client{server.port()};
    // Takes the greeting off the connection; otherwise it would be mistaken for the reply to the
    // first command.
    client.line();
    EXPECT_EQ(client.command("PASS secret"), "530 Login incorrect");  // no USER yet
    EXPECT_EQ(client.command("user cam"), "331 Password required");
    EXPECT_EQ(client.command("PASS wrong"), "530 Login incorrect");
    EXPECT_EQ(client.command("PASS secret"), "230 Logged on");  // the pending user name stays
    EXPECT_EQ(client.command("PWD"), "257 \"/\" is current directory");
    EXPECT_EQ(client.command("USER cam"), "331 Password required");
    EXPECT_EQ(client.command("PWD"), "530 Please log in");  // USER logged the session out
    EXPECT_EQ(client.command("PASS   secret  "), "230 Logged on");  // the argument is trimmed
}

// The timer starts after USER has been answered, so the measured 200 ms belongs to the refused
// PASS alone. The third refusal still gets its 530 before the connection closes.
TEST(FtpSession, RefusedLoginsAreSlowAndLimited) {
    auto limits = short_ftp_limits();
    limits.login_failure_delay = 200ms;
    FtpServerHarness server{limits};
    RawClient client{server.port()};
    client.line();
    client.command("USER cam");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.command("PASS a"), "530 Login incorrect");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(client.command("PASS b"), "530 Login incorrect");
    EXPECT_EQ(client.command("PASS c"), "530 Login incorrect");
    EXPECT_TRUE(client.closed_by_server());  // the third refusal ends the session
    // The server counts the session down in its own time after the socket closes, so the value is
    // polled rather than read once.
    EXPECT_TRUE(eventually([&] { return server.state().live_control_sessions.load() == 0; }));
}

TEST(FtpSession, CameraEventsOnFirstLoginAndLastLogout) {
    FtpServerHarness server;
    {
        RawClient first{server.port()};
        RawClient second{server.port()};
        EXPECT_EQ(first.greet_and_login(), "230 Logged on");
        EXPECT_EQ(second.greet_and_login(), "230 Logged on");
        // USER clears the login but the session stays counted as a camera until its connection
        // ends, so a client that logs in again does not make the camera seem to drop out.
        first.command("USER cam");  // logging out does not release the camera
        EXPECT_EQ(server.state().logged_in_camera_sessions.load(), 2U);
    }
    // Two logins and two disconnects give two events, not four: one when the count leaves 0 and
    // one when it returns there. The clients close at the end of the block above, and the server
    // notices that a little later.
    ASSERT_TRUE(eventually([&] { return server.events_named("tether-camera").size() == 2; }));
    const auto events = server.events_named("tether-camera");
    EXPECT_EQ(events[0].payload, (nlohmann::json{{"connected", true}, {"state", "ready"}}));
    EXPECT_EQ(events[1].payload, (nlohmann::json{{"connected", false}, {"state", "waiting"}}));
    EXPECT_EQ(server.state().logged_in_camera_sessions.load(), 0U);
}

TEST(FtpSession, RawPeersThatNoClientImitates) {
    FtpServerHarness server;
    {
        RawClient client{server.port()};
        client.line();
        // The explicit length of 9 carries the NUL and what follows it; a plain literal would stop
        // at "CWD a".
        client.send(std::string{"CWD a\0b\r\n", 9});
        EXPECT_EQ(client.line(), "501 Invalid character in argument\r\n");
        EXPECT_EQ(client.command("NOOP"), "200 OK");
        // The reply has to come while the line is still unfinished, so the server cannot be
        // waiting for a newline before it checks the length.
        client.send("NOOP " + std::string(9000, 'a'));  // no newline: never ends on its own
        EXPECT_EQ(client.line(), "500 Command line too long\r\n");
        EXPECT_TRUE(client.closed_by_server());
    }
    {
        RawClient client{server.port()};
        client.line();
        // C3 opens a two-byte character, but 28 is "(" and cannot continue it.
        client.send("USER \xC3\x28\r\n");
        EXPECT_TRUE(client.closed_by_server());  // invalid UTF-8: closed without a reply
    }
    {
        RawClient client{server.port()};
        client.line();
        client.send("NOOP");  // a last line without "\n" still counts
        // Ends only the sending direction, so the reply to the unterminated NOOP can still be
        // read.
        client.finish_sending();
        EXPECT_EQ(client.line(), "200 OK\r\n");
        EXPECT_TRUE(client.closed_by_server());
    }
}

TEST(FtpSession, NinthConnectionIsClosedWithoutAWord) {
    FtpServerHarness server;
    // Holding the clients here keeps all eight connections open; each greeting is read to make
    // sure the server has taken that session in.
    std::vector<std::unique_ptr<RawClient>> cameras;
    for (int i = 0; i < 8; ++i) {
        cameras.push_back(std::make_unique<RawClient>(server.port()));
        EXPECT_EQ(cameras.back()->line(), "220 Ferry Lane Desktop ready\r\n");
    }
    RawClient ninth{server.port()};
    // The ninth connection is accepted at the socket level and then closed without a greeting, so
    // connecting succeeds although the session is refused.
    EXPECT_TRUE(ninth.connected());
    EXPECT_TRUE(ninth.closed_by_server());
    cameras.front()->command("QUIT");
    // The slot is free only once the count has dropped to 7; connecting earlier could meet the
    // same refusal.
    ASSERT_TRUE(eventually([&] { return server.state().live_control_sessions.load() == 7; }));
    RawClient next{server.port()};
    EXPECT_EQ(next.line(), "220 Ferry Lane Desktop ready\r\n");
}

TEST(FtpSession, SilentPeersAreDisconnected) {
    auto limits = short_ftp_limits();
    limits.login_deadline = 300ms;
    limits.command_idle = 600ms;
    FtpServerHarness server{limits};
    {
        // Before login: NOOPs do not stretch the login deadline.
        RawClient client{server.port()};
        client.line();
        const auto start = std::chrono::steady_clock::now();
        // The commands go out at roughly 0, 100 and 200 ms, keeping the session active up to its
        // 300 ms login deadline.
        for (int i = 0; i < 3; ++i) {
            client.command("NOOP");
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(client.closed_by_server());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    {
        // After login only the idle limit applies, counted per command line.
        RawClient client{server.port()};
        EXPECT_EQ(client.greet_and_login(), "230 Logged on");
        // Longer than the 300 ms login deadline and shorter than the 600 ms idle limit, so the
        // answer to NOOP proves that the first no longer applies after login.
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(client.command("NOOP"), "200 OK");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(client.closed_by_server());
        // The bound is 500 ms, not 600, because the clock here starts after the NOOP reply has
        // arrived, when the server may already be counting.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
    }
    EXPECT_TRUE(eventually([&] { return server.state().live_control_sessions.load() == 0; }));
}

TEST(FtpSession, StopClosesThePortButNotRunningSessions) {
    FtpServerHarness server;
    RawClient camera{server.port()};
    EXPECT_EQ(camera.greet_and_login(), "230 Logged on");
    server.stop();
    // Each try opens a new connection, since the port may close shortly after stop() returns. The
    // camera that was logged in before is unaffected and still gets its replies.
    EXPECT_TRUE(eventually([&] { return !RawClient{server.port()}.connected(); }));
    EXPECT_EQ(camera.command("PWD"), "257 \"/\" is current directory");
}

TEST(FtpSession, PassiveModeRefusesLoopback) {
    FtpServerHarness server;
    RawClient client{server.port()};
    client.greet_and_login();
    EXPECT_EQ(client.command("PASV"), "425 Could not determine the FTP address to give the camera");
    EXPECT_EQ(client.command("EPSV ALL"), "425 Could not determine the FTP address to give the camera");
}

}  // namespace
}  // namespace fl::testing

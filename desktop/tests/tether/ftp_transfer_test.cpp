// Folder commands and active-mode (PORT) transfers over 127.0.0.1, with a raw camera and with
// curl. Passive mode refuses loopback, so its tests run in a network namespace elsewhere.
#include "ftp_test_support.hpp"

#include "platform/process_runner.hpp"
#include "tether/ftp_paths.hpp"

#include <fmt/format.h>

#include <gmock/gmock.h>

#include <sys/time.h>

namespace fl::testing {
namespace {

// Uploads bytes with STOR-like verb over a fresh PORT connection; answers the final reply.
std::string upload(RawClient& client, std::string_view verb_and_name, std::string_view bytes) {
    // A new listener for each upload, because a PORT set-up serves a single transfer.
    DataListener camera;
    EXPECT_EQ(client.command(camera.port_command()), "200 PORT OK");
    // Sent without waiting for a reply: the 150 comes only once the server has connected back, so
    // the connection is accepted first.
    client.send(std::string{verb_and_name} + "\r\n");
    const int data = camera.accept();
    EXPECT_EQ(client.line(), "150 Opening data connection\r\n");
    ::send(data, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::close(data);
    // The final reply comes only after the close above, since closing the data connection is what
    // marks the end of the file.
    std::string reply = client.line();
    // If the reply timed out and is empty, the count wraps to a huge value, which substr cuts to
    // the string's length, so the answer is empty too.
    return reply.substr(0, reply.size() - 2);
}

std::string listing(RawClient& client, std::string_view verb) {
    DataListener camera;
    client.command(camera.port_command());
    client.send(std::string{verb} + "\r\n");
    const int data = camera.accept();
    std::string bytes;
    char chunk[4096];
    // The server ends a listing by closing the data connection, so the loop reads until recv
    // returns zero. The two replies wait on the control connection meanwhile and are read
    // afterwards, in order.
    for (ssize_t got; (got = ::recv(data, chunk, sizeof chunk, 0)) > 0;) bytes.append(chunk, static_cast<std::size_t>(got));
    ::close(data);
    EXPECT_EQ(client.line(), "150 Opening data connection\r\n");
    EXPECT_EQ(client.line(), "226 Transfer complete\r\n");
    return bytes;
}

TEST(FtpFolders, PathsStayInsideTheTetherFolder) {
    FtpServerHarness server;
    std::ofstream{server.folder() / "file.jpg"} << "1234";
    std::filesystem::create_directory(server.folder() / "real");
    std::filesystem::create_directory_symlink(server.folder() / "real", server.folder() / "linked");
    RawClient client{server.port()};
    client.greet_and_login();
    // The rows form one session, so their order matters: each relative path starts from the folder
    // the earlier rows left. "CWD .." at the root stays there, and "CWD ../../DCIM" lands in /DCIM
    // because the surplus steps up are dropped. Making the same folder twice gives the same
    // success reply, and a link that leads to a folder inside the root is followed.
    for (const auto& [send, reply] : std::vector<std::pair<std::string, std::string>>{
             {"CWD ..", "250 Directory changed"},
             {"PWD", "257 \"/\" is current directory"},
             {"MKD DCIM/100", "257 \"/DCIM/100\" created"},
             {"MKD DCIM/100", "257 \"/DCIM/100\" created"},
             {"MKD", "550 Missing folder name"},
             {"CWD ../../DCIM", "250 Directory changed"},
             {"XPWD", "257 \"/DCIM\" is current directory"},
             {"CDUP", "250 Directory changed"},
             {"CWD missing", "550 Directory not found"},
             {"CWD file.jpg", "550 Not a directory"},
             {"XCWD linked", "250 Directory changed"},
             {"CWD /", "250 Directory changed"},
             {"SIZE file.jpg", "213 4"},
             {"SIZE DCIM", "550 File not found"},
             {"SIZE nothing", "550 File not found"},
             {"LIST", "425 Send PASV or PORT first"},
         }) {
        EXPECT_EQ(client.command(send), reply) << send;
    }
    EXPECT_TRUE(std::filesystem::is_directory(server.folder() / "DCIM/100"));
    struct timeval times[2] = {{1'709'294'405, 0}, {1'709'294'405, 0}};  // 1 March 2024 12:00:05 UTC
    ::utimes((server.folder() / "file.jpg").c_str(), times);
    // The stamp is UTC, so the expected digits do not depend on the time zone of the machine.
    EXPECT_EQ(client.command("MDTM /file.jpg"), "213 20240301120005");
}

TEST(FtpFolders, ListingsOverTheDataConnection) {
    FtpServerHarness server;
    std::ofstream{server.folder() / ".DS_Store"} << "x";
    std::ofstream{server.folder() / "IMG_2.JPG"} << std::string(2000, 'x');
    std::ofstream{server.folder() / "IMG_1.JPG"} << std::string(10'000, 'x');
    std::filesystem::create_directory(server.folder() / "sub");
    RawClient client{server.port()};
    client.greet_and_login();
    const std::string list = listing(client, "LIST");
    // The expected order is that of the finished lines compared as text, not of the names. The
    // padded size puts " 2000" before "10000", so IMG_2 precedes IMG_1, and "-" sorts before the
    // "d" of the folder. NLST below has bare names and therefore starts with IMG_1. The hidden
    // .DS_Store shows up in neither.
    EXPECT_EQ(list.substr(0, list.find("sub")),
              "-rw-r--r-- 1 owner group         2000 Jan  1 00:00 IMG_2.JPG\r\n"
              "-rw-r--r-- 1 owner group        10000 Jan  1 00:00 IMG_1.JPG\r\n"
              "drw-r--r-- 1 owner group         4096 Jan  1 00:00 ");
    EXPECT_EQ(listing(client, "NLST"), "IMG_1.JPG\r\nIMG_2.JPG\r\nsub\r\n");
    EXPECT_EQ(listing(client, "LIST -la"), "");  // taken as the name of a folder that is not there
    EXPECT_EQ(client.command("LIST"), "425 Send PASV or PORT first");  // one transfer per set-up
}

TEST(FtpUploads, LandWithoutOverwritingAndAnnounceAfterTheReply) {
    FtpServerHarness server;
    RawClient client{server.port()};
    client.greet_and_login();
    EXPECT_EQ(upload(client, "STOR IMG_0001.JPG", "first"), "226 Transfer complete");
    // The folder part of an uploaded name is dropped and only the last component counts. This file
    // therefore meets the first one at the top level and takes "(1)", and no DCIM folder appears.
    EXPECT_EQ(upload(client, "STOR /DCIM/100/IMG_0001.JPG", "second"), "226 Transfer complete");
    EXPECT_EQ(upload(client, "STOU IMG_0001.JPG", "third"), "226 Transfer complete");
    EXPECT_EQ(read_file(server.folder() / "IMG_0001.JPG"), "first");
    EXPECT_EQ(read_file(server.folder() / "IMG_0001 (1).JPG"), "second");
    EXPECT_EQ(read_file(server.folder() / "IMG_0001 (2).JPG"), "third");
    EXPECT_FALSE(std::filesystem::exists(server.folder() / "DCIM"));

    // APPE extends the existing file where STOR and STOU would pick a new name: "first" and
    // "+more" give "first+more".
    EXPECT_EQ(upload(client, "APPE IMG_0001.JPG", "+more"), "226 Transfer complete");
    EXPECT_EQ(read_file(server.folder() / "IMG_0001.JPG"), "first+more");

    // The client has its 226 before the event is announced, so the count may still lag here and
    // has to be awaited. ASSERT stops the test on a shortfall, because the lines below index up to
    // element 3.
    ASSERT_TRUE(eventually([&] { return server.events_named("tether-file-received").size() == 4; }));
    const auto received = server.events_named("tether-file-received");
    EXPECT_EQ(received[1].payload["name"], "IMG_0001 (1).JPG");
    EXPECT_EQ(received[1].payload["path"], (server.folder() / "IMG_0001 (1).JPG").string());
    EXPECT_EQ(received[3].payload["size"], 5);  // APPE announces the appended bytes
    EXPECT_EQ(received[3].payload["at"], server.clock().unix_millis());
    EXPECT_EQ(server.state().received_count.load(), 4U);
    EXPECT_EQ(server.state().last_file_name.copy(), "IMG_0001.JPG");
}

TEST(FtpUploads, EveryNameOfTheSeriesTaken) {
    FtpServerHarness server;
    std::ofstream{server.folder() / "x.jpg"};
    // The plain name and the numbers from 1 to kFtpLastNameAttempt - 1 are all taken, which leaves
    // the numbered series without a free name.
    for (unsigned n = 1; n < tether::kFtpLastNameAttempt; ++n) std::ofstream{server.folder() / fmt::format("x ({}).jpg", n)};
    RawClient client{server.port()};
    client.greet_and_login();
    // With every "(n)" taken, the clock's milliseconds make the name.
    const std::string stamped = fmt::format("x-{}.jpg", server.clock().unix_millis());
    EXPECT_EQ(upload(client, "STOR x.jpg", "late"), "226 Transfer complete");
    EXPECT_EQ(read_file(server.folder() / stamped), "late");
    // The fake clock has not moved since the last upload, so the stamped name is the same and now
    // taken as well. The refusal comes after the 150 that upload() expects, so the name is chosen
    // once the data connection is open.
    EXPECT_EQ(upload(client, "STOU x.jpg", "later"), "550 Could not allocate a unique file name");
    EXPECT_EQ(read_file(server.folder() / "x.jpg"), "");
}

TEST(FtpUploads, RefusalsAndTheDataSetupTheyLeave) {
    FtpServerHarness server;
    RawClient client{server.port()};
    client.greet_and_login();
    // Without a data set-up, an upload is refused with 550, whereas LIST answers 425 in the same
    // situation.
    EXPECT_EQ(client.command("STOR x.jpg"), "550 Send PASV or PORT first");
    DataListener camera;
    EXPECT_EQ(client.command(camera.port_command()), "200 PORT OK");
    // None of these leaves a usable last component: nothing at all, a dot entry, or the empty text
    // after a trailing slash.
    for (const char* missing : {"STOR", "STOR .", "STOR ..", "STOR DCIM/"}) {
        EXPECT_EQ(client.command(missing), "550 Missing file name") << missing;
    }
    // The refusals above left the PORT set-up for this upload.
    client.send("STOR kept.jpg\r\n");
    ::close(camera.accept());
    // The connection was closed without a byte, and an empty upload still counts as complete.
    EXPECT_EQ(client.line(), "150 Opening data connection\r\n");
    EXPECT_EQ(client.line(), "226 Transfer complete\r\n");

    // PORT needs exactly six numbers, each from 0 to 255, and the client's own address. The cases
    // break this in turn with five numbers, seven numbers, 256, -1 and an address other than
    // 127.0.0.1.
    for (const char* refused : {"PORT 127,0,0,1,4", "PORT 127,0,0,1,4,1,1", "PORT 127,0,0,1,256,1",
                                "PORT 127,0,0,1,-1,1", "PORT 10,0,0,1,4,1"}) {
        EXPECT_EQ(client.command(refused), "501 Invalid PORT") << refused;
    }
    // Blanks around a number and a leading plus are accepted. The last two fields give port 0 *
    // 256 + 1 = 1, where no listener is expected, so the set-up succeeds and the failure shows
    // only when the transfer tries to connect.
    EXPECT_EQ(client.command("PORT 127 , 0,0,+1, 0,+1"), "200 PORT OK");
    EXPECT_THAT(client.command("STOR nobody-listens.jpg"),
                ::testing::StartsWith("550 Could not connect back to the camera: "));
    EXPECT_EQ(client.command(camera.port_command()), "200 PORT OK");
    // ABOR discards the pending set-up even though no transfer is running, as the 425 for the next
    // LIST shows.
    EXPECT_EQ(client.command("ABOR"), "226 Aborted");
    EXPECT_EQ(client.command("LIST"), "425 Send PASV or PORT first");
}

TEST(FtpUploads, FailedOrStalledTransfersLeaveNoPartialFile) {
    FtpServerHarness server;  // data idle limit of 1 s
    std::ofstream{server.folder() / "append.jpg"} << "kept";
    RawClient client{server.port()};
    client.greet_and_login();
    for (const char* command : {"STOR stalled.jpg", "APPE append.jpg"}) {
        DataListener camera;
        client.command(camera.port_command());
        client.send(std::string{command} + "\r\n");
        const int data = camera.accept();
        EXPECT_EQ(client.line(), "150 Opening data connection\r\n");
        ::send(data, "partial", 7, MSG_NOSIGNAL);  // then nothing, without closing
        // This arrives after about one second of silence, within the client's three-second receive
        // timeout.
        EXPECT_EQ(client.line(), "550 Transfer failed: Connection timed out\r\n") << command;
        ::close(data);
    }
    {
        // A connection reset halfway is a failure, not an end of file.
        DataListener camera;
        client.command(camera.port_command());
        client.send("STOR reset.jpg\r\n");
        const int data = camera.accept();
        client.line();
        ::send(data, "partial", 7, MSG_NOSIGNAL);
        // Gives the server time to read the bytes first, since a reset can discard data that the
        // receiver has not read yet. The transfer is then broken off partway, not before it began.
        std::this_thread::sleep_for(50ms);
        // Lingering for zero seconds makes close() send a reset instead of the normal end of
        // stream.
        linger reset{1, 0};
        ::setsockopt(data, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(data);
        EXPECT_THAT(client.line(), ::testing::StartsWith("550 Transfer failed: "));
    }
    EXPECT_FALSE(std::filesystem::exists(server.folder() / "stalled.jpg"));
    EXPECT_FALSE(std::filesystem::exists(server.folder() / "reset.jpg"));
    // The append had already received "partial", so the old content alone proves that a failed
    // APPE gives back the file as it was.
    EXPECT_EQ(read_file(server.folder() / "append.jpg"), "kept");
    EXPECT_TRUE(server.events_named("tether-file-received").empty());
    // A failed transfer costs only the data connection; the same control connection still answers.
    EXPECT_EQ(client.command("NOOP"), "200 OK");
}

TEST(FtpUploads, CurlInActiveMode) {
    FtpServerHarness server;
    const TempFolder temp{"fl-curl-"};
    const std::filesystem::path& scratch = temp.path();
    std::ofstream{scratch / "photo.jpg", std::ios::binary} << std::string(3'000'000, 'p');
    // The first 3,000,000 bytes equal photo.jpg. Once the uploaded photo is renamed to rest.jpg on
    // the server, it is an exact prefix of this file, and resuming has just the 1000 trailing
    // bytes to send.
    std::ofstream{scratch / "rest.jpg", std::ios::binary} << std::string(3'000'000, 'p') << std::string(1000, 'q');
    // The closing slash makes curl append the name of the local file to the URL when it uploads.
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/";
    auto curl = [&](std::vector<std::string> extra) {
        // --ftp-port makes curl use active mode and tells it which address to announce.
        std::vector<std::string> argv{"curl", "-sS", "--max-time", "20", "--user", "cam:secret", "--ftp-port", "127.0.0.1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return platform::system_process_runner().run({argv, {}, std::chrono::milliseconds{30'000}, {}, {}});
    };
    auto first = curl({"-T", (scratch / "photo.jpg").string(), url});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->exit_status, 0) << first->errors;
    // Resume: curl asks SIZE, then APPE's the rest onto the same file.
    std::filesystem::rename(server.folder() / "photo.jpg", server.folder() / "rest.jpg");
    auto resumed = curl({"-C", "-", "-T", (scratch / "rest.jpg").string(), url});
    ASSERT_TRUE(resumed.has_value());
    EXPECT_EQ(resumed->exit_status, 0) << resumed->errors;
    // Comparing whole files catches both a wrong resume offset and an upload that landed under a
    // new name.
    EXPECT_EQ(read_file(server.folder() / "rest.jpg"), read_file(scratch / "rest.jpg"));
    // With -l curl asks for names only, so the output can begin with the file name.
    auto listed = curl({"-l", url});
    ASSERT_TRUE(listed.has_value());
    EXPECT_THAT(listed->output, ::testing::StartsWith("rest.jpg"));
}

}  // namespace
}  // namespace fl::testing

#pragma once
// One control session of the camera FTP server: greets the camera, reads its commands one line
// at a time and answers each with one reply. Folder and file commands live in
// ftp_transfers.cpp; the data arrangement in ftp_data.hpp.
#include "tether/ftp_async.hpp"
#include "tether/ftp_command.hpp"
#include "tether/ftp_config.hpp"
#include "tether/ftp_data.hpp"
#include "tether/ftp_listing.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fl::tether {

// Serves one accepted connection to its end: nothing on a clean end (QUIT, or the camera
// closing), a failure text otherwise ("FTP idle timeout", a read or write error). The socket's
// executor must be a strand: the session and its timers share it.
asio::awaitable<std::expected<void, std::string>> run_ftp_session(tcp::socket connection,
                                                                   std::shared_ptr<const FtpServerContext> context,
                                                                   std::shared_ptr<asio::thread_pool> blocking);

// Equality that takes the same time wherever the texts first differ.
bool constant_time_equal(std::string_view a, std::string_view b);

enum class UploadKind { Store, StoreUnique, Append };
enum class PassiveReply { Pasv, Epsv };

// The command words the session knows; anything else is answered 502.
enum class FtpVerb {
    User, Pass, Quit, Noop, Syst, Feat, Opts, Abor,                        // before login
    Type, Pwd, Cwd, Cdup, Mkd, Pasv, Epsv, Port, List, Nlst, Size, Mdtm,  // after login
    Stor, Stou, Appe, Unknown,
};

// Counts a session once among the logged-in cameras, from its first accepted login to its end:
// the first camera in sends tether-camera "ready", the last one out "waiting".
class CameraLoginMark {
public:
    explicit CameraLoginMark(const FtpServerContext& context) : context_(context) {}
    ~CameraLoginMark() { release_camera_login(); }
    CameraLoginMark(const CameraLoginMark&) = delete;
    CameraLoginMark& operator=(const CameraLoginMark&) = delete;

    void mark_camera_logged_in();
    void release_camera_login();
    bool is_set() const { return set_; }

private:
    const FtpServerContext& context_;
    bool set_ = false;
};

class FtpControlSession {
public:
    FtpControlSession(tcp::socket connection, std::shared_ptr<const FtpServerContext> context,
                      std::shared_ptr<asio::thread_pool> blocking);
    FtpControlSession(const FtpControlSession&) = delete;
    FtpControlSession& operator=(const FtpControlSession&) = delete;

    asio::awaitable<std::expected<void, std::string>> run();

private:
    // The next command line; nullopt once the session has ended.
    asio::awaitable<std::optional<FtpCommand>> read_command();
    // Answers a line the reader refused; ends the session unless the line can be skipped.
    asio::awaitable<void> refuse_line(FtpLineError error);
    asio::awaitable<void> handle(const FtpCommand& command);
    asio::awaitable<void> handle_logged_in(FtpVerb verb, const FtpCommand& command);
    asio::awaitable<void> handle_pass(const std::string& password);
    asio::awaitable<void> handle_passive(PassiveReply kind);
    asio::awaitable<void> handle_port(const std::string& argument);

    // ftp_transfers.cpp
    asio::awaitable<void> handle_cwd(const std::string& argument);
    asio::awaitable<void> handle_mkd(const std::string& argument);
    asio::awaitable<void> handle_size(const std::string& argument);
    asio::awaitable<void> handle_mdtm(const std::string& argument);
    asio::awaitable<void> handle_list(const std::string& argument, FtpListStyle style);
    asio::awaitable<void> handle_upload(const std::string& argument, UploadKind kind);
    // The file an upload lands as, its folder created; or the 550 text.
    asio::awaitable<std::expected<std::filesystem::path, std::string>> upload_target(const std::string& argument);
    asio::awaitable<std::expected<std::size_t, std::string>> receive_file(tcp::socket& data, int fd);
    void announce_file(const std::string& name, const std::filesystem::path& path, std::size_t size);

    // Writes "{code} {text}\r\n"; a failure ends the session with the system's text.
    asio::awaitable<bool> send_ftp_reply(int code, std::string_view text);
    asio::awaitable<bool> send_raw(std::string_view bytes);
    void end(std::string failure) { failure_ = std::move(failure), ended_ = true; }
    void end_cleanly() { ended_ = true; }

    // Answers 530 "Please log in" and false unless the session is logged in.
    asio::awaitable<bool> require_ftp_login();

    tcp::socket control_;
    std::shared_ptr<const FtpServerContext> context_;
    std::shared_ptr<asio::thread_pool> blocking_;
    const FtpServerConfig& config_;
    FtpCommandReader reader_;
    std::string current_directory_ = "/";
    std::optional<std::string> pending_user_;
    bool logged_in_ = false;
    CameraLoginMark login_mark_;
    unsigned login_failures_ = 0;
    std::chrono::steady_clock::time_point login_deadline_;
    FtpDataSetup data_;
    bool stream_ended_ = false;  // the camera closed its sending side
    bool ended_ = false;
    std::optional<std::string> failure_;
};

}  // namespace fl::tether

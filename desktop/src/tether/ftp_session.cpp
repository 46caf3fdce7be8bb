/*
 * Runs one camera's control connection from greeting to close. The main loop reads one command,
 * answers it, and repeats until a handler, a failed send or a failed read ends the session.
 * Commands are looked up in a word table, then divided into those answered at any time and those
 * that need a login. Every reply leaves through one raw send. Sessions share a count of logged-in
 * cameras, so that only the first to log in and the last to leave are announced.
 */
#include "tether/ftp_session.hpp"
#include "tether/ftp_paths.hpp"

#include <fmt/format.h>

#include <array>

namespace fl::tether {
namespace {

struct VerbEntry {
    std::string_view word;
    FtpVerb verb;
};

// Several words may share a verb when their answer is the same: ALLO is treated as NOOP, and MODE
// and STRU as TYPE. Each word appears once, so the order of the table does not matter.
constexpr std::array kVerbs{
    VerbEntry{"USER", FtpVerb::User}, VerbEntry{"PASS", FtpVerb::Pass}, VerbEntry{"QUIT", FtpVerb::Quit},
    VerbEntry{"NOOP", FtpVerb::Noop}, VerbEntry{"ALLO", FtpVerb::Noop}, VerbEntry{"SYST", FtpVerb::Syst},
    VerbEntry{"FEAT", FtpVerb::Feat}, VerbEntry{"OPTS", FtpVerb::Opts}, VerbEntry{"ABOR", FtpVerb::Abor},
    VerbEntry{"TYPE", FtpVerb::Type}, VerbEntry{"MODE", FtpVerb::Type}, VerbEntry{"STRU", FtpVerb::Type},
    VerbEntry{"PWD", FtpVerb::Pwd},   VerbEntry{"XPWD", FtpVerb::Pwd},  VerbEntry{"CWD", FtpVerb::Cwd},
    VerbEntry{"XCWD", FtpVerb::Cwd},  VerbEntry{"CDUP", FtpVerb::Cdup}, VerbEntry{"MKD", FtpVerb::Mkd},
    VerbEntry{"XMKD", FtpVerb::Mkd},  VerbEntry{"PASV", FtpVerb::Pasv}, VerbEntry{"EPSV", FtpVerb::Epsv},
    VerbEntry{"PORT", FtpVerb::Port}, VerbEntry{"LIST", FtpVerb::List}, VerbEntry{"NLST", FtpVerb::Nlst},
    VerbEntry{"SIZE", FtpVerb::Size}, VerbEntry{"MDTM", FtpVerb::Mdtm}, VerbEntry{"STOR", FtpVerb::Stor},
    VerbEntry{"STOU", FtpVerb::Stou}, VerbEntry{"APPE", FtpVerb::Appe},
};

// Compares exactly, so command words must arrive in upper case to be found.
FtpVerb verb_of(std::string_view word) {
    for (const VerbEntry& entry : kVerbs) {
        if (entry.word == word) return entry.verb;
    }
    return FtpVerb::Unknown;
}

// Holds complete reply lines, so it goes out through send_raw; send_ftp_reply would put a second
// code in front. "211-" opens the multi-line reply and "211 " with a space closes it.
constexpr std::string_view kFeatures = "211-Features:\r\n PASV\r\n EPSV\r\n UTF8\r\n SIZE\r\n MDTM\r\n211 End\r\n";

}  // namespace

bool constant_time_equal(std::string_view a, std::string_view b) {
    // Every byte of the longer text is looked at, so the time tells nothing about where a guess
    // goes wrong; only the length can show, as it does on the wire anyway.
    const std::size_t length = std::max(a.size(), b.size());
    // Starts at 1 for unequal lengths because the shorter text is read as if padded with zero
    // bytes. Without this, "ab" would equal "ab" followed by a zero byte.
    unsigned difference = a.size() == b.size() ? 0U : 1U;
    for (std::size_t i = 0; i < length; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        // Differences are only ever added, so a later matching byte cannot hide an earlier
        // mismatch.
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0;
}

asio::awaitable<std::expected<void, std::string>> run_ftp_session(tcp::socket connection,
                                                                   std::shared_ptr<const FtpServerContext> context,
                                                                   std::shared_ptr<asio::thread_pool> blocking) {
    // The session lives in this coroutine's frame, which stays alive until run() finishes; its
    // member coroutines all rely on that.
    FtpControlSession session{std::move(connection), std::move(context), std::move(blocking)};
    co_return co_await session.run();
}

// config_ and login_mark_ read through context_, and members are initialised in the order the
// class declares them, so context_ has to be declared before both.
FtpControlSession::FtpControlSession(tcp::socket connection, std::shared_ptr<const FtpServerContext> context,
                                     std::shared_ptr<asio::thread_pool> blocking)
    : control_(std::move(connection)),
      context_(std::move(context)),
      blocking_(std::move(blocking)),
      config_(context_->config),
      login_mark_(*context_) {}

asio::awaitable<std::expected<void, std::string>> FtpControlSession::run() {
    std::error_code ignored;
    control_.set_option(tcp::no_delay{true}, ignored);
    // Fixed once, before the greeting, so wrong passwords and other commands do not extend it.
    login_deadline_ = std::chrono::steady_clock::now() + config_.limits.login_deadline;
    if (co_await send_ftp_reply(220, "Ferry Lane Desktop ready")) {
        while (!ended_) {
            // No command means read_command has already ended the session, so the loop condition
            // stops the next round.
            if (auto command = co_await read_command()) co_await handle(*command);
        }
    }
    // Every way out of the loop, and a failed greeting, comes through here, so the data listener
    // and the login count are released however the session ended.
    data_.drop();
    login_mark_.release_camera_login();
    control_.close(ignored);
    if (failure_) co_return std::unexpected(*failure_);
    co_return std::expected<void, std::string>{};
}

asio::awaitable<std::optional<FtpCommand>> FtpControlSession::read_command() {
    // The idle limit covers the wait for one line; before the first login the whole session
    // also has to log in by its deadline, so silent peers cannot hold every slot.
    auto deadline = std::chrono::steady_clock::now() + config_.limits.command_idle;
    // The mark stays set after the first login even when a later USER clears logged_in_, so the
    // login deadline never returns within a session.
    const bool before_login = !login_mark_.is_set();
    if (before_login) deadline = std::min(deadline, login_deadline_);
    std::array<char, 8 * 1024> buffer;
    while (true) {
        // The reader is asked before the socket, so several commands that arrived in one read are
        // handed out one at a time, without waiting for more bytes.
        FtpReadResult result = stream_ended_ ? reader_.finish() : reader_.next();
        if (auto* command = std::get_if<FtpCommand>(&result)) co_return std::move(*command);
        if (auto* error = std::get_if<FtpLineError>(&result)) {
            co_await refuse_line(*error);
            if (ended_) co_return std::nullopt;
            continue;
        }
        if (stream_ended_) {
            end_cleanly();
            co_return std::nullopt;
        }
        // Worked out anew on each round against a fixed deadline, so a peer sending one byte at a
        // time gains no extra time. When nothing is left, the read is not started and this counts
        // as a timeout.
        const auto left = deadline - std::chrono::steady_clock::now();
        auto got = left > std::chrono::steady_clock::duration::zero()
                       ? co_await within(left, control_.async_read_some(asio::buffer(buffer), as_result))
                       : std::nullopt;
        if (!got) {
            // The text names the limit that ran out. With 10 seconds left to log in and an idle
            // limit of 60, deadline equals login_deadline_ and the login text is used.
            end(before_login && deadline == login_deadline_ ? "FTP login timeout" : "FTP idle timeout");
            co_return std::nullopt;
        }
        auto [error, count] = *got;
        reader_.feed(std::string_view{buffer.data(), count});
        // The end of the stream is not a failure. The loop goes round again with finish(), and the
        // session ends once that yields neither a command nor a line error.
        if (error == asio::error::eof) {
            stream_ended_ = true;  // never read again: the next command read ends the session
        } else if (error) {
            end(error.message());
            co_return std::nullopt;
        }
    }
}

// Only a NUL byte leaves the session running. Invalid UTF-8 ends it without any reply.
asio::awaitable<void> FtpControlSession::refuse_line(FtpLineError error) {
    if (error == FtpLineError::NulByte) {
        co_await send_ftp_reply(501, "Invalid character in argument");
    } else if (error == FtpLineError::TooLong) {
        // The rest of such a line cannot be told from the next command: the session ends.
        co_await send_ftp_reply(500, "Command line too long");
        end("FTP command line too long");
    } else {
        end("FTP command is not valid UTF-8");
    }
}

// A failed send ends the session here, so callers need the result only when their next step
// depends on the reply having gone out.
asio::awaitable<bool> FtpControlSession::send_raw(std::string_view bytes) {
    auto [error, written] = co_await asio::async_write(control_, asio::buffer(bytes), as_result);
    if (error) end(error.message());
    co_return !error;
}

asio::awaitable<bool> FtpControlSession::send_ftp_reply(int code, std::string_view text) {
    co_return co_await send_raw(fmt::format("{} {}\r\n", code, text));
}

// Written as if-chains rather than switches: GCC 12 miscompiles co_await inside switch cases.
asio::awaitable<void> FtpControlSession::handle(const FtpCommand& command) {
    // The order of the branches is the access rule: a verb tested before require_ftp_login is
    // answered without a login, and everything else goes on to handle_logged_in.
    const FtpVerb verb = verb_of(command.verb);
    if (verb == FtpVerb::User) {
        // A new USER logs the session out until the next PASS succeeds. login_failures_ is left
        // alone, so repeating USER does not win fresh tries.
        pending_user_ = command.argument;
        logged_in_ = false;
        co_await send_ftp_reply(331, "Password required");
    } else if (verb == FtpVerb::Pass) {
        co_await handle_pass(command.argument);
    } else if (verb == FtpVerb::Quit) {
        // If the reply cannot be sent, send_raw has already ended the session with the error text.
        if (co_await send_ftp_reply(221, "Goodbye")) end_cleanly();
    } else if (verb == FtpVerb::Noop || verb == FtpVerb::Opts) {
        co_await send_ftp_reply(200, "OK");
    } else if (verb == FtpVerb::Syst) {
        co_await send_ftp_reply(215, "UNIX Type: L8");
    } else if (verb == FtpVerb::Feat) {
        co_await send_raw(kFeatures);
    } else if (verb == FtpVerb::Abor) {
        // Only an arrangement not yet used can be dropped here, since commands are handled one
        // after another.
        data_.drop();
        co_await send_ftp_reply(226, "Aborted");
    } else if (verb == FtpVerb::Unknown) {
        co_await send_ftp_reply(502, "Command not implemented");
    } else if (co_await require_ftp_login()) {
        co_await handle_logged_in(verb, command);
    }
}

// Must be reached only after require_ftp_login. The last branch takes every verb not named above
// it as an append, so a new verb needs its own branch before that one.
asio::awaitable<void> FtpControlSession::handle_logged_in(FtpVerb verb, const FtpCommand& command) {
    const std::string& argument = command.argument;
    if (verb == FtpVerb::Type) {
        co_await send_ftp_reply(200, "OK");  // every transfer is a plain byte copy
    } else if (verb == FtpVerb::Pwd) {
        co_await send_ftp_reply(257, fmt::format("\"{}\" is current directory", display_ftp_path(current_directory_)));
    } else if (verb == FtpVerb::Cwd) {
        co_await handle_cwd(argument);
    } else if (verb == FtpVerb::Cdup) {
        current_directory_ = parent_ftp_path(current_directory_);
        co_await send_ftp_reply(250, "Directory changed");
    } else if (verb == FtpVerb::Mkd) {
        co_await handle_mkd(argument);
    } else if (verb == FtpVerb::Pasv || verb == FtpVerb::Epsv) {
        co_await handle_passive(verb == FtpVerb::Pasv ? PassiveReply::Pasv : PassiveReply::Epsv);
    } else if (verb == FtpVerb::Port) {
        co_await handle_port(argument);
    } else if (verb == FtpVerb::List || verb == FtpVerb::Nlst) {
        co_await handle_list(argument, verb == FtpVerb::List ? FtpListStyle::Long : FtpListStyle::NamesOnly);
    } else if (verb == FtpVerb::Size) {
        co_await handle_size(argument);
    } else if (verb == FtpVerb::Mdtm) {
        co_await handle_mdtm(argument);
    } else if (verb == FtpVerb::Stor) {
        co_await handle_upload(argument, UploadKind::Store);
    } else if (verb == FtpVerb::Stou) {
        co_await handle_upload(argument, UploadKind::StoreUnique);
    } else {
        co_await handle_upload(argument, UploadKind::Append);
    }
}

asio::awaitable<void> FtpControlSession::handle_pass(const std::string& password) {
    // Both comparisons always run, so the answer's timing does not tell which one failed.
    const bool user_matches = pending_user_ && constant_time_equal(*pending_user_, config_.user_name);
    const bool password_matches = constant_time_equal(password, config_.password);
    if (user_matches && password_matches) {
        logged_in_ = true;
        login_failures_ = 0;
        login_mark_.mark_camera_logged_in();
        co_await send_ftp_reply(230, "Logged on");
        co_return;
    }
    logged_in_ = false;
    ++login_failures_;
    // A pause before every refusal and a cap on tries turn guessing into a slow trickle.
    asio::steady_timer pause{co_await asio::this_coro::executor, config_.limits.login_failure_delay};
    co_await pause.async_wait(as_result);
    // The count was raised above, so with a limit of 3 the third wrong password still gets its 530
    // and then ends the session. A successful login sets the count back to 0.
    if (co_await send_ftp_reply(530, "Login incorrect") && login_failures_ >= config_.limits.max_login_failures) {
        end("Too many failed FTP logins");
    }
}

// Each failure is answered with 425 and leaves the session running, so the camera can try again or
// use PORT.
asio::awaitable<void> FtpControlSession::handle_passive(PassiveReply kind) {
    auto address = passive_ipv4_address(control_, config_.host_address);
    if (!address) {
        co_await send_ftp_reply(425, address.error());
        co_return;
    }
    std::error_code error;
    // The listener hands over only connections from this address, so without a known IPv4 peer no
    // port is opened.
    const tcp::endpoint peer = control_.remote_endpoint(error);
    const auto camera = error ? std::nullopt : ipv4_of(peer.address());
    if (!camera) {
        co_await send_ftp_reply(425, "Could not determine the FTP address to give the camera");
        co_return;
    }
    auto port = data_.open_passive_listener(co_await asio::this_coro::executor, *address, *camera,
                                   config_.limits.passive_accept);
    if (!port) {
        co_await send_ftp_reply(425, port.error());
    } else if (kind == PassiveReply::Pasv) {
        const auto& a = *address;
        // The port is sent as two bytes, high one first: 50000 becomes 195,80, since 195 * 256 +
        // 80 = 50000.
        co_await send_ftp_reply(227, fmt::format("Entering Passive Mode ({},{},{},{},{},{})", a[0], a[1], a[2], a[3],
                                        *port / 256, *port % 256));
    } else {
        // Carries the port alone; the camera connects to the address it already uses for the
        // control connection.
        co_await send_ftp_reply(229, fmt::format("Entering Extended Passive Mode (|||{}|)", *port));
    }
}

asio::awaitable<void> FtpControlSession::handle_port(const std::string& argument) {
    const auto target = parse_port_argument(argument);
    std::error_code error;
    const tcp::endpoint peer = control_.remote_endpoint(error);
    const auto camera = error ? std::nullopt : ipv4_of(peer.address());
    // Only the camera itself: a PORT toward any other host would make us a relay (bounce).
    if (!target || !camera || camera->to_bytes() != target->address) {
        co_await send_ftp_reply(501, "Invalid PORT");
        co_return;
    }
    // Only the port comes from the argument; the address is the control connection's own. The
    // connection itself is made when a transfer asks for it.
    data_.set_active(tcp::endpoint{*camera, target->port});
    co_await send_ftp_reply(200, "PORT OK");
}

// Sends the refusal itself, so a caller that gets false has nothing left to answer.
asio::awaitable<bool> FtpControlSession::require_ftp_login() {
    if (!logged_in_) co_await send_ftp_reply(530, "Please log in");
    co_return logged_in_;
}

void CameraLoginMark::mark_camera_logged_in() {
    // Lets a session count once however often it logs in, so that the single release at its end
    // balances the count.
    if (set_) return;
    set_ = true;
    // fetch_add gives the value before the addition, so 0 means this is the first camera session:
    // a second one sees 1 and announces nothing. The count is kept even when there are no events
    // to emit to.
    if (context_.state->logged_in_camera_sessions.fetch_add(1) == 0 && context_.events) {
        context_.events->emit_all("tether-camera", {{"connected", true}, {"state", "ready"}});
    }
}

void CameraLoginMark::release_camera_login() {
    // A session that never logged in has nothing to give back, and a second call does nothing.
    if (!set_) return;
    set_ = false;
    // fetch_sub gives the value before the subtraction. With two sessions logged in, the first to
    // leave sees 2 and stays silent; the last sees 1 and announces the disconnect.
    if (context_.state->logged_in_camera_sessions.fetch_sub(1) == 1 && context_.events) {
        context_.events->emit_all("tether-camera", {{"connected", false}, {"state", "waiting"}});
    }
}

}  // namespace fl::tether

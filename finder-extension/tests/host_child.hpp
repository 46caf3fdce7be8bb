#pragma once
// A child process spoken to in lines: commands written to its standard input, its JSON lines
// read back (fileprovider-host, the drive peer).
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace fl::finder_extension::testing {

class ChildLines {
public:
    ChildLines(const std::string& program, std::vector<std::string> arguments) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~ChildLines() {
        if (to_ >= 0) ::close(to_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (from_ >= 0) ::close(from_);
    }
    ChildLines(const ChildLines&) = delete;
    ChildLines& operator=(const ChildLines&) = delete;

    void send(const nlohmann::json& command) { send_line(command.dump()); }
    void send_line(const std::string& text) {
        const std::string line = text + "\n";
        (void)::write(to_, line.data(), line.size());
    }
    // The next line, parsed; null after 60 s or at the end.
    nlohmann::json line() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{60};
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                auto parsed = nlohmann::json::parse(buffer_.substr(0, end), nullptr, false);
                buffer_.erase(0, end + 1);
                return parsed;
            }
            pollfd ready{from_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return nullptr;
            char chunk[4096];
            const ssize_t got = ::read(from_, chunk, sizeof chunk);
            if (got <= 0) return nullptr;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // Ends the child at once, as a crash or a forced quit would.
    void kill_now() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
    }
    nlohmann::json ask(const nlohmann::json& command) {
        send(command);
        return line();
    }
    // The reply to command, past the event lines that come before it.
    nlohmann::json reply(const nlohmann::json& command) {
        auto answered = ask(command);
        while (answered.is_object() && answered.contains("event")) answered = line();
        return answered;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string buffer_;
};

}  // namespace fl::finder_extension::testing

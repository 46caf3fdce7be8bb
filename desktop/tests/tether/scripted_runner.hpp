#pragma once
// A ProcessRunner that answers from a script instead of running programs, and records every
// argument vector it was asked to run. A run matches the first entry whose argv is a prefix of
// the run's; without a match the program "cannot be started".
#include "platform/process_runner.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fl::testing {

struct ScriptedRun {
    ScriptedRun(std::vector<std::string> prefix, int exit_status = 0, std::string out = {}, std::string err = {},
                bool missing = false)
        : argv_prefix(std::move(prefix)), status(exit_status), output(std::move(out)), errors(std::move(err)),
          cannot_start(missing) {}
    std::vector<std::string> argv_prefix;
    int status = 0;
    std::string output;
    std::string errors;
    bool cannot_start = false;
};

class ScriptedRunner final : public platform::ProcessRunner {
public:
    ScriptedRunner() = default;
    // Earlier entries take precedence, as in a table read from the top.
    explicit ScriptedRunner(std::vector<ScriptedRun> script) : script_(script.rbegin(), script.rend()) {}

    void add(ScriptedRun run) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(run));
    }

    std::expected<platform::ProcessResult, std::string> run(const platform::ProcessRequest& request) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(request.argv);
        for (auto it = script_.rbegin(); it != script_.rend(); ++it) {  // the newest entry wins
            const auto& entry = *it;
            if (entry.argv_prefix.size() > request.argv.size()) continue;
            if (!std::equal(entry.argv_prefix.begin(), entry.argv_prefix.end(), request.argv.begin())) continue;
            if (entry.cannot_start) return std::unexpected("No such file or directory");
            platform::ProcessResult result;
            result.exit_status = entry.status;
            result.output = entry.output;
            result.errors = entry.errors;
            return result;
        }
        return std::unexpected("No such file or directory");
    }

    std::vector<std::vector<std::string>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls of one program, in order.
    std::vector<std::vector<std::string>> calls_of(const std::string& program) const {
        std::vector<std::vector<std::string>> found;
        for (auto& call : calls())
            if (!call.empty() && call.front() == program) found.push_back(call);
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ScriptedRun> script_;
    std::vector<std::vector<std::string>> calls_;
};

// One Ethernet port "USB 10/100/1000 LAN" on en7 with the given -getinfo text, link up.
inline std::vector<ScriptedRun> one_ethernet_port(const std::string& service, const std::string& info) {
    return {
        {{"networksetup", "-listallhardwareports"}, 0,
         "Hardware Port: Wi-Fi\nDevice: en0\n\nHardware Port: " + service + "\nDevice: en7\nEthernet Address: x\n"},
        {{"networksetup", "-getinfo"}, 0, info},
        {{"ipconfig", "getifaddr", "en0"}, 0, "10.0.0.5\n"},
        {{"ipconfig", "getifaddr", "en7"}, 0, "192.168.188.201\n"},
        {{"ifconfig", "en7"}, 0, "en7: flags=8863\n\tstatus: active\n"},
        {{"ifconfig", "en0"}, 0, "en0: flags=8863\n\tstatus: active\n"},
    };
}

}  // namespace fl::testing

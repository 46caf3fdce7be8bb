// The updater plug-in against the local test service, with keys and signatures made by
// minisign at test time: a correctly signed newer package is swapped in and relaunched;
// tampered, foreign-key and not-newer releases leave the old executable as it was.
#include "async_call.hpp"
#include "config/compiled_config.hpp"
#include "platform/process_runner.hpp"
#include "shell/plugins/base64.hpp"
#include "shell/plugins/registry.hpp"
#include "support/temp_folder.hpp"
#include "support/test_service.hpp"
#include "fixture.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

namespace fl::shell {
namespace {

using fl::testing::kApiHost;
using fl::testing::TestService;
using fl::testing::unique_name;
using plugins::encode_base64;

// Binary mode keeps every byte as it is, which the later comparisons of executables depend on. A
// file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and a process
// started next reads the whole file.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A runner error marks the test as failed but does not stop it: the caller gets a default result
// and goes on to its own checks.
platform::ProcessResult run(std::vector<std::string> argv) {
    auto result = platform::system_process_runner().run({std::move(argv), {}, std::chrono::seconds(30), {}, {}});
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result.value_or(platform::ProcessResult{});
}

// The two signature forms of minisign: prehashed signs a hash of the file, legacy signs the file's
// own bytes. sign() passes -l for the legacy form and otherwise relies on the tool's default.
enum class Signing { Prehashed, Legacy };

// Gives each test its own folder, keys, release name and running shell. The members build on each
// other in order: folder comes from temp and executable from folder, so they cannot be rearranged
// freely.
struct Updater : ::testing::Test {
    fl::testing::TempFolder temp{"fl-updater-"};
    std::filesystem::path folder = temp.path();
    // The executable has a subfolder to itself, while keys, packages and the store lie one level
    // up. Tests can therefore count the entries of "app" to find anything an install left behind.
    std::filesystem::path executable = folder / "app" / "Ferry Lane";
    // Filled by the relaunch callback in place of starting a program, so a test can see whether
    // and with which path a relaunch was asked for.
    std::vector<std::filesystem::path> relaunched;
    std::unique_ptr<fake::FakeShell> shell;
    // Used both in the endpoint's query and in the path publish() posts to, which keeps releases
    // of different tests apart on the shared service.
    std::string release = unique_name("release");

    void SetUp() override {
        std::filesystem::create_directories(folder / "app");
        std::filesystem::copy_file(FL_PROBE_OLD, executable);
        // The updater is given the public half of "own"; "other" makes valid signatures from a key
        // it does not know. -W creates the keys without a password, so minisign does not stop to
        // ask for one.
        for (const char* key : {"own", "other"})
            ASSERT_TRUE(run({"minisign", "-G", "-W", "-p", (folder / key).string() + ".pub", "-s", (folder / key).string() + ".key"})
                            .succeeded());
        plugins::UpdaterOptions options;
        // The names in double braces are left in the address for the updater to fill in; only the
        // release name is fixed here.
        options.endpoint = TestService::get().url(kApiHost, "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?release=" + release);
        // The whole public key file is encoded, its comment line included, not just the key.
        options.public_key = encode_base64(read_file(folder / "own.pub"));
        options.current_version = "1.0.0";
        options.executable = executable;
        // The callback writes into the fixture, so the shell that holds it must be gone before the
        // fixture's members are.
        options.relaunch = [this](const std::filesystem::path& path) { relaunched.push_back(path); };
        ShellBuilder builder;
        plugins::register_plugins(builder, {std::make_shared<plugins::ScriptedDialogs>(), std::make_shared<plugins::RecordedNotifications>(), folder / "store"},
                                  std::move(options));
        // The plug-ins have to be registered by now, since the builder is moved into the shell.
        shell = std::make_unique<fake::FakeShell>(std::move(builder),
                                                  std::make_shared<const config::CompiledConfig>(config::build_compiled_config({})));
        ASSERT_TRUE(shell->start());
        WindowOptions window;
        // call() sends its commands as the window "main", so the label has to match.
        window.label = "main";
        ASSERT_TRUE(shell->create_window(window));
    }
    // Ends the shell while the temporary folder and the relaunch list still exist.
    void TearDown() override { shell.reset(); }

    // Signs the package with a key as the release pipeline does, naming its version in the
    // trusted comment; the signature text.
    std::string sign(const std::string& package, const char* key, Signing signing,
                     const std::string& trusted = "timestamp:1 version:2.0.0") {
        // Each call overwrites the same package file and its signature, so the signature text is
        // read back before returning.
        const auto file = folder / "package";
        write_file(file, package);
        // -t sets the trusted comment, which the signature covers too; the updater reads the
        // signed version from it.
        std::vector<std::string> argv{"minisign", "-S", "-s", (folder / key).string() + ".key", "-m", file.string(), "-t", trusted};
        if (signing == Signing::Legacy) argv.push_back("-l");
        EXPECT_TRUE(run(argv).succeeded());
        return read_file(folder / "package.minisig");
    }

    // The asserts here end only this function: after a failure the test carries on with whatever
    // release was there before. Package and signature travel as base64 because JSON strings cannot
    // hold arbitrary bytes.
    void publish(const std::string& version, const std::string& package, const std::string& signature) {
        auto client = net::HttpClient::create({});
        ASSERT_TRUE(client);
        net::HttpRequest request{"POST", TestService::get().url(kApiHost, "/api/desktop/update/releases/" + release), {}, {}};
        request.add_header("Content-Type", "application/json");
        request.body = Json{{"version", version}, {"notes", "Faster uploads"}, {"packageBase64", encode_base64(package)},
                            {"signature", encode_base64(signature)}}.dump();
        auto reply = client->send(std::move(request));
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status(), 201);
    }

    std::expected<Json, std::string> call(const std::string& command, Json args = Json::object()) {
        return testing::call_and_wait(*shell, "main", command, std::move(args));
    }
    // Runs the file at the executable's path, which shows that an installed package can be started
    // and not merely that its bytes arrived.
    std::string probe_output() { return run({executable.string()}).output; }
};

TEST_F(Updater, InstallsASignedNewerPackageAndRelaunches) {
    for (const auto signing : {Signing::Prehashed, Signing::Legacy}) {
        // The first round has replaced the executable, so the second needs the old one back, and
        // an empty relaunch list, to prove anything.
        std::filesystem::copy_file(FL_PROBE_OLD, executable, std::filesystem::copy_options::overwrite_existing);
        relaunched.clear();
        const auto package = read_file(FL_PROBE_NEW);
        // The release is offered as "v2.0.0" while the signed comment says "2.0.0": the leading v
        // must not count as a difference.
        publish("v2.0.0", package, sign(package, "own", signing));
        auto found = call("updater.check");
        ASSERT_TRUE(found) << found.error();
        ASSERT_TRUE(found->is_object());
        EXPECT_EQ((*found)["currentVersion"], "1.0.0");
        EXPECT_EQ((*found)["version"], "v2.0.0");
        EXPECT_EQ((*found)["body"], "Faster uploads");
        ASSERT_TRUE(call("event.listen", {{"event", "updater:progress"}, {"handler", 1}}));
        auto installed = call("updater.download_and_install", {{"rid", (*found)["rid"]}});
        ASSERT_TRUE(installed) << installed.error();
        // The relaunch is posted to the main thread after the answer goes out.
        for (int i = 0; i < 500 && relaunched.empty(); ++i) {
            // The fake shell runs posted work only when asked. 500 rounds with 10 ms pauses wait
            // about five seconds before the assertion below gives up.
            shell->run_pending();
            if (relaunched.empty()) std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        ASSERT_EQ(relaunched, std::vector{executable});
        EXPECT_EQ(probe_output(), "probe 2.0.0\n");
        const auto events = shell->fake_window("main")->events();
        // At least one event must lie between the first and the last. Being fatal, the check also
        // guards front() and back().
        ASSERT_GE(events.size(), 3U);
        EXPECT_EQ(events.front()["payload"]["event"], "Started");
        EXPECT_EQ(events.back()["payload"]["event"], "Finished");
        // No package file is left beside the executable.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "app"), {}), 1);
    }
    // Requests under this path show that the target placeholder was filled in with "linux".
    const auto journal = TestService::get().admin("GET", "/journal?path=/api/desktop/update/linux/")["entries"];
    EXPECT_FALSE(journal.empty());
}

TEST_F(Updater, RefusesPackagesThatDoNotVerify) {
    const auto package = read_file(FL_PROBE_NEW);
    const auto good = sign(package, "own", Signing::Prehashed);
    // Swaps the trusted comment's text and leaves the signature lines alone, so the comment no
    // longer fits them.
    auto with_trusted_comment = [&](const std::string& text) {
        auto lines = good;
        // The line break in the search text keeps it from matching inside "untrusted comment: " on
        // the first line; the + 1 then steps over that break.
        const auto at = lines.find("\ntrusted comment: ") + 1;
        const auto end = lines.find('\n', at);
        return lines.replace(at, end - at, "trusted comment: " + text);
    };
    // The error is the part after the common prefix "Could not verify the update: ".
    const struct {
        const char* what;
        std::string package;
        std::string signature;
        const char* error;
    } cases[] = {
        {"tampered package", package + "x", good, "the package does not match its signature"},
        {"another key", package, sign(package, "other", Signing::Prehashed), "the signature was made with another key"},
        {"altered trusted comment", package, with_trusted_comment("timestamp:2"), "the trusted comment does not match its signature"},
        {"not a signature", package, "nonsense", "the signature is not a minisign signature"},
        // A genuine older package offered as new: its signed version decides.
        {"older signed package", read_file(FL_PROBE_OLD), sign(read_file(FL_PROBE_OLD), "own", Signing::Prehashed, "timestamp:1 version:1.0.0"),
         "the signed version 1.0.0 is not the offered version 2.0.0"},
        {"signed without a version", package, sign(package, "own", Signing::Prehashed, "timestamp:1"),
         "the signature names no version"},
    };
    const auto before = read_file(executable);
    for (const auto& c : cases) {
        // Every case is offered as 2.0.0, so the check finds an update each time and the refusal
        // has to come from the download step.
        publish("2.0.0", c.package, c.signature);
        auto found = call("updater.check");
        ASSERT_TRUE(found && found->is_object()) << c.what;
        auto refused = call("updater.download_and_install", {{"rid", (*found)["rid"]}});
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(refused.error(), std::string("Could not verify the update: ") + c.error) << c.what;
        // The same rid must not install afterwards either: a refused package is not kept ready for
        // the separate install command.
        EXPECT_FALSE(call("updater.install", {{"rid", (*found)["rid"]}})) << c.what;
        EXPECT_EQ(read_file(executable), before) << c.what;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "app"), {}), 1) << c.what;
    }
    EXPECT_TRUE(relaunched.empty());
}

TEST_F(Updater, OlderOrSameVersionIsNoUpdate) {
    const auto package = read_file(FL_PROBE_NEW);
    // 0.9.9 is lower and 1.0.0 equal; v1.0 is equal too, its missing component counting as zero.
    // The last two have higher numbers but a component that is not a plain number, which rules
    // them out.
    for (const char* version : {"0.9.9", "1.0.0", "v1.0", "1.0.1-beta", "2.0.0.x"}) {
        publish(version, package, sign(package, "own", Signing::Prehashed));
        auto found = call("updater.check");
        ASSERT_TRUE(found) << found.error();
        // No update is a null answer, not an error.
        EXPECT_EQ(*found, nullptr) << version;
    }
    EXPECT_EQ(probe_output(), "probe 1.0.0\n");
}

// Components compare as numbers, so 1.10 is newer than 1.9. A leading v or V is skipped, and an
// empty or non-numeric component makes the candidate never newer, as in "1..2".
TEST(UpdateVersions, CompareComponentByComponent) {
    const struct {
        const char* candidate;
        const char* current;
        bool newer;
    } cases[] = {
        {"v1.2", "1.1.9", true}, {"1.2.0", "1.2", false}, {"1.10", "1.9", true},
        {"1.2.1-beta", "1.0", false}, {"", "1.0", false}, {"V2", "1.9.9", true}, {"1..2", "1.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(plugins::is_newer_version(c.candidate, c.current), c.newer) << c.candidate;
}

}  // namespace
}  // namespace fl::shell

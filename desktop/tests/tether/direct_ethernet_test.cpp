// The direct Ethernet set-up over scripted system tools: which programs run with which
// arguments on every path, and the texts a failure gives.
#include "platform/applescript_text.hpp"
#include "scripted_runner.hpp"
#include "tether/direct_ethernet.hpp"

#include <gtest/gtest.h>

namespace fl::testing {
namespace {

using Argv = std::vector<std::string>;

// The blanks make quoting matter: left bare in a shell command, this name would fall apart into
// three words, "USB", "10/100/1000" and "LAN".
const std::string kService = "USB 10/100/1000 LAN";
// A port that still needs setting up. The word "none" is read as no value, so the address differs
// from the wanted one and the changing commands have to run.
const std::string kBlankInfo = "Manual Configuration\nIP address: none\nSubnet mask: none\nRouter: none\n";
// The last argument is an empty router. Calls are compared as whole vectors, so the empty string
// has to be passed as an argument of its own; a call that leaves it out does not match.
const Argv kSetManual{"networksetup", "-setmanual", kService, "192.168.188.201", "255.255.255.0", ""};
const Argv kSetRouter{"networksetup", "-setrouter", kService, ""};
const Argv kSetV6Off{"networksetup", "-setv6off", kService};
// The -ifscope en7 part limits the deletion to the default route of the camera port, so the Mac's
// route over another interface, such as Wi-Fi, stays.
const Argv kRoute{"route", "delete", "default", "-ifscope", "en7"};
// The same three networksetup calls as above in a single shell script, so one script run covers
// them all. The && stops at the first failure, and an empty router has to appear as '' to remain
// an argument.
const std::string kAdminScript =
    "do shell script \"networksetup -setmanual 'USB 10/100/1000 LAN' '192.168.188.201' '255.255.255.0' '' && "
    "networksetup -setrouter 'USB 10/100/1000 LAN' '' && networksetup -setv6off 'USB 10/100/1000 LAN'\" with "
    "administrator privileges";
const std::string kCancelled =
    "Direct Ethernet needs permission to set this Mac\u2019s Ethernet IP. Enter your password when asked, or set "
    "192.168.188.201 manually in System Settings.";

// The runs after discovery: what changes the network, in order.
std::vector<Argv> changing_runs(const ScriptedRunner& runner) {
    // Filters by exclusion: a networksetup call counts as a change unless it is one of the two
    // queries named here. A new read-only query in the set-up would therefore show up in every
    // expected list until it is added. The test on call[0] comes first, so call[1] is read for
    // networksetup calls alone, which must carry a subcommand.
    std::vector<Argv> runs;
    for (auto& call : runner.calls()) {
        const bool changes = call[0] == "route" || call[0] == "osascript" ||
                             (call[0] == "networksetup" && call[1] != "-listallhardwareports" && call[1] != "-getinfo");
        if (changes) runs.push_back(call);
    }
    return runs;
}

// One scripted machine state with the outcome it must give. The info text is what the port reports
// about itself, and expected_runs is compared in order and in full, so an additional call fails
// the case as surely as one left out.
struct SetupCase {
    std::string name;
    // With no value the set-up has to find the port itself, which works here because the scripted
    // Mac has exactly one Ethernet port.
    std::optional<std::string> service;
    std::string info;
    std::vector<ScriptedRun> extra;  // take precedence over the port's defaults
    std::vector<Argv> expected_runs;
    // No value means the set-up must succeed; otherwise this is the exact error text.
    std::optional<std::string> failure;
};

class DirectEthernetPaths : public ::testing::TestWithParam<SetupCase> {};

TEST_P(DirectEthernetPaths, RunsExactlyTheseProgramsAndAnswers) {
    const auto& c = GetParam();
    ScriptedRunner runner(one_ethernet_port(kService, c.info));
    // These replies name only the start of a command line, while the real calls go on with the
    // service name and addresses. By default each change succeeds with exit code 0.
    for (const char* change : {"-setmanual", "-setrouter", "-setv6off"}) runner.add({{"networksetup", change}, 0, ""});
    runner.add({{"route"}, 0, ""});
    runner.add({{"osascript"}, 0, ""});
    // Added after the defaults so that a case can turn one success into a failure and leave the
    // others alone.
    for (const auto& run : c.extra) runner.add(run);

    const auto link = tether::setup_direct_ethernet(runner, c.service);
    if (c.failure) {
        // The fatal form leaves the test before error() is read from a link that succeeded.
        ASSERT_FALSE(link);
        EXPECT_EQ(link.error(), *c.failure);
    } else {
        ASSERT_TRUE(link) << link.error();
        EXPECT_EQ(link->device, "en7");
        EXPECT_EQ(link->host_address, tether::kDirectHostBytes);
        EXPECT_EQ(link->camera_address, tether::kDirectCameraBytes);
    }
    // Checked for failures too: a cancelled prompt must leave no later command, such as the route
    // deletion, behind it.
    EXPECT_EQ(changing_runs(runner), c.expected_runs);
}

// Makes the first direct change fail for lack of rights. The expected runs then jump from
// -setmanual to osascript without trying -setrouter or -setv6off directly, because the script
// repeats all three steps.
const ScriptedRun kManualRefused{{"networksetup", "-setmanual"}, 14, "", "requires admin privileges"};
const Argv kOsascript{"osascript", "-e", kAdminScript};
// The route deletion has an admin script of its own, used when the direct deletion is not
// permitted. The device name is shell-quoted here, though the direct call passes it bare.
const Argv kAdminRoute{"osascript", "-e",
                       "do shell script \"route delete default -ifscope 'en7'\" with administrator privileges"};

INSTANTIATE_TEST_SUITE_P(
    Setup, DirectEthernetPaths,
    ::testing::Values(
        SetupCase{"DeviceNameSelectsThePort", "en7", kBlankInfo, {}, {kSetManual, kSetRouter, kSetV6Off, kRoute}, {}},
        SetupCase{"BlanksActAsAbsent", "  ", kBlankInfo, {}, {kSetManual, kSetRouter, kSetV6Off, kRoute}, {}},
        SetupCase{"AlreadySetRunsNothing", kService, "IP address: 192.168.188.201\r\nRouter: none\r\n", {}, {}, {}},
        SetupCase{"RouterSetRunsTheSetUpAgain",
                  {},
                  "IP address: 192.168.188.201\nRouter: 192.168.188.1\n",
                  {},
                  {kSetManual, kSetRouter, kSetV6Off, kRoute},
                  {}},
        SetupCase{"RefusalRunsOneAdminScript", {}, kBlankInfo, {kManualRefused}, {kSetManual, kOsascript, kRoute}, {}},
        SetupCase{"CancelGivesThePermissionText",
                  {},
                  kBlankInfo,
                  {kManualRefused, {{"osascript"}, 1, "", "execution error: User canceled. (-128)\n"}},
                  {kSetManual, kOsascript},
                  kCancelled},
        SetupCase{"OtherScriptErrorIsPassedOn",
                  {},
                  kBlankInfo,
                  {kManualRefused, {{"osascript"}, 1, "", "  The script broke.\n"}},
                  {kSetManual, kOsascript},
                  "The script broke."},
        SetupCase{"EmptyScriptErrorGivesTheFallbackText",
                  {},
                  kBlankInfo,
                  {kManualRefused, {{"osascript"}, 1, "", ""}},
                  {kSetManual, kOsascript},
                  "Could not configure Ethernet for a direct camera link"},
        SetupCase{"NoOsascript",
                  {},
                  kBlankInfo,
                  {kManualRefused, {{"osascript"}, 0, "", "", true}},
                  {kSetManual, kOsascript},
                  "Could not request administrator access: No such file or directory"},
        SetupCase{"RoutePermissionRetriesThroughTheAdminShellAndIgnoresItsRefusal",
                  {},
                  kBlankInfo,
                  {{{"route"}, 1, "", "route: must be root to alter routing table: Operation NOT permitted"},
                   {{"osascript"}, 1, "", "execution error: User canceled. (-128)"}},
                  {kSetManual, kSetRouter, kSetV6Off, kRoute, kAdminRoute},
                  {}},
        SetupCase{"OtherRouteFailureIsIgnored",
                  {},
                  kBlankInfo,
                  {{{"route"}, 1, "", "route: writing to routing socket: not in table"}},
                  {kSetManual, kSetRouter, kSetV6Off, kRoute},
                  {}},
        SetupCase{"UnknownPortName",
                  " Studio ",
                  kBlankInfo,
                  {},
                  {},
                  "Ethernet port \"Studio\" was not found. Pick the camera port in Tether Camera, then try again."}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(DirectEthernetPorts, NoneOrSeveralEthernetPortsFail) {
    // Wi-Fi does not count as an Ethernet port, so a Mac with nothing else has no candidate.
    ScriptedRunner none({{{"networksetup", "-listallhardwareports"}, 0, "Hardware Port: Wi-Fi\nDevice: en0\n"}});
    EXPECT_EQ(tether::setup_direct_ethernet(none, std::nullopt).error(),
              "No Ethernet port found. Plug the camera into this Mac with an Ethernet adapter, then try again.");

    // With en5 and en7 both present the set-up refuses to guess, since the wrong choice would
    // change the settings of an unrelated network.
    ScriptedRunner two({{{"networksetup", "-listallhardwareports"}, 0,
                         "Hardware Port: Ethernet\nDevice: en5\nHardware Port: USB LAN\nDevice: en7\n"}});
    EXPECT_EQ(tether::setup_direct_ethernet(two, std::nullopt).error(),
              "This Mac has more than one Ethernet port. Choose the camera port in Tether Camera, then start again.");
    // The same two ports work once a name picks one. The reported address is already right and
    // there is no Router line, so no changing command has to be scripted.
    two.add({{"networksetup", "-getinfo"}, 0, "IP address: 192.168.188.201\n"});
    const auto chosen = tether::setup_direct_ethernet(two, "USB LAN");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->device, "en7");
}

TEST(DirectEthernetQuoting, ShellAndAppleScript) {
    // An empty value still becomes a pair of quotes; otherwise the argument would vanish from the
    // command line.
    EXPECT_EQ(tether::shell_quote(""), "''");
    // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
    // quote added and the quotes opened again.
    EXPECT_EQ(tether::shell_quote("Cam's LAN"), "'Cam'\\''s LAN'");
    // Backslashes first, so the escaping of quotes is not doubled again.
    EXPECT_EQ(platform::applescript_escaped(R"(a\b"c)"), R"(a\\b\"c)");
    // Both layers in the order the admin script needs: the shell form 'it'\''s' comes first, then
    // AppleScript doubles its backslash, which AppleScript undoes before the shell sees the
    // command.
    EXPECT_EQ(platform::applescript_escaped(tether::shell_quote("it's")), R"('it'\\''s')");
}

TEST(DirectEthernetInfo, LaterLinesOverrideAndNoneIsIgnored) {
    const auto found = tether::parse_service_info("IP address: 10.0.0.2\nRouter: 10.0.0.1\nIP address: 192.168.188.201\n"
                                                  "Router: none\nRouter:  \n");
    EXPECT_EQ(found.address, "192.168.188.201");
    EXPECT_EQ(found.router, "10.0.0.1");
}

}  // namespace
}  // namespace fl::testing

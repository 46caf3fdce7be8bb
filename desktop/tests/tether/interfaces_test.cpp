// Network port discovery: the parsers over recorded tool output, and the discovery over a
// scripted set of tools.
#include "scripted_runner.hpp"
#include "tether/interfaces.hpp"

#include <gtest/gtest.h>

namespace fl::testing {
namespace {

using tether::InterfaceKind;
using tether::PortPair;

TEST(HardwarePorts, PairsOnlyCompletePortsAndTestsThePrefixUntrimmed) {
    const std::string listed =
        "Device: en9\n"                        // no pending name: ignored
        "Hardware Port: First\r\n"
        "Hardware Port: Ethernet Adapter \r\n"  // replaces the pending name
        "Device: en5 \r\n"
        " Hardware Port: Indented\n"           // a leading blank starts no port
        "Device: en6\n"
        "Hardware Port: Wi-Fi\n"
        "Ethernet Address: 00:11\n"
        "Device: en0";
    // A Device line uses up the pending name, so en5 takes "Ethernet Adapter", which had replaced
    // "First". en6 then finds no name, because the indented line was not recognised as a port.
    // Other lines in between, such as the Ethernet address, leave a pending name alone, so Wi-Fi
    // still pairs with en0, whose line has no newline at its end. Values are trimmed, though the
    // prefixes are tested on the raw line.
    EXPECT_EQ(tether::parse_hardware_ports(listed),
              (std::vector<PortPair>{{"Ethernet Adapter", "en5"}, {"Wi-Fi", "en0"}}));
}

// Words may be separated by blanks, tabs or newlines. This list carries no port names, so the
// device serves as both halves of the pair.
TEST(InterfaceList, KeepsOnlyWordsStartingWithEn) {
    EXPECT_EQ(tether::parse_interface_list("lo0 gif0 en0  en7\tbridge0 \nen8\n"),
              (std::vector<PortPair>{{"en0", "en0"}, {"en7", "en7"}, {"en8", "en8"}}));
}

TEST(PortKind, RulesApplyInOrder) {
    struct Case {
        std::string name, device;
        std::optional<InterfaceKind> kind;
    };
    // Several rows would fit more than one rule, which pins down the order. "iPhone USB" on en4 is
    // Other although its device starts with "en", and "Thunderbolt Bridge" is Ethernet while
    // another bridge on the same device gets no kind.
    const std::vector<Case> cases = {
        {"Wi-Fi", "en0", InterfaceKind::Wifi},
        {"AirPort", "en1", InterfaceKind::Wifi},
        {"Bluetooth PAN", "en3", std::nullopt},
        {"iPhone USB", "en4", InterfaceKind::Other},
        {"Thunderbolt Bridge", "en2", InterfaceKind::Ethernet},
        {"Some Bridge", "en2", std::nullopt},
        {"USB 10/100/1000 LAN", "en7", InterfaceKind::Ethernet},
        {"Camera", "en8", InterfaceKind::Ethernet},   // device starts with "en"
        {"Camera", "EN8", InterfaceKind::Other},      // the device is not lower-cased
        {"Modem", "ppp0", InterfaceKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(tether::classify_port(c.name, c.device), c.kind) << c.name << " " << c.device;
}

TEST(DeviceFilter, DropsVirtualAndLoopbackDevices) {
    // LLW0 shows that the filter ignores case, unlike the device test in classify_port, where EN8
    // does not count as "en".
    for (const char* device : {"lo0", "LLW0", "awdl0", "utun3", "ap1", "gif0", "bridge0", "stf0", "anpi1", "vmenet0",
                               "vmnet8"})
        EXPECT_TRUE(tether::is_filtered_device(device)) << device;
    for (const char* device : {"en0", "en7", "ppp0"}) EXPECT_FALSE(tether::is_filtered_device(device)) << device;
}

TEST(IfconfigOutput, AddressAndLink) {
    const std::string shown =
        "en7: flags=8863<UP>\n\tinet6 fe80::1 prefixlen 64\n\tinet 127.0.0.1 netmask 0xff000000\n"
        "\tinet   192.168.188.201 netmask 0xffffff00\n\tstatus: active\n";
    // The inet6 line does not count as an address and the loopback one is passed over, so the
    // search goes on to the third line, where the extra blanks are skipped.
    EXPECT_EQ(tether::parse_inet_address(shown), "192.168.188.201");
    EXPECT_TRUE(tether::parse_link_active(shown));
    // An inet line without a word after it yields nothing, and loopback is never an answer, so no
    // address is left.
    EXPECT_EQ(tether::parse_inet_address("\tinet \n\tinet 127.0.0.1 x\n"), std::nullopt);
    // "inactive" contains "active", so a search for the bare word would wrongly report a link
    // here.
    EXPECT_FALSE(tether::parse_link_active("\tstatus: inactive\n"));
    EXPECT_FALSE(tether::parse_link_active("en7: flags=0\n"));
}

TEST(InterfaceAddress, FallsBackToIfconfigUnlessIpconfigCannotStart) {
    // ipconfig fails, so the address comes from ifconfig, whose output is used even though its
    // exit status is 1 too.
    ScriptedRunner fallback({{{"ipconfig", "getifaddr", "en7"}, 1, ""},
                             {{"ifconfig", "en7"}, 1, "\tinet 10.1.2.3 netmask 0xffffff00\n"}});
    EXPECT_EQ(tether::interface_ipv4(fallback, "en7"), "10.1.2.3");

    // ipconfig succeeds, but a loopback address is not accepted from it either, and the empty
    // ifconfig output offers no other.
    ScriptedRunner loopback({{{"ipconfig", "getifaddr", "en7"}, 0, " 127.0.0.1\n"}, {{"ifconfig", "en7"}, 0, ""}});
    EXPECT_EQ(tether::interface_ipv4(loopback, "en7"), std::nullopt);

    // The final true scripts a tool that cannot be started. ifconfig has a usable address ready,
    // so the empty result and the missing call show that it was not consulted.
    ScriptedRunner missing({{{"ipconfig"}, 0, "", "", true}, {{"ifconfig", "en7"}, 0, "\tinet 10.1.2.3 x\n"}});
    EXPECT_EQ(tether::interface_ipv4(missing, "en7"), std::nullopt);
    EXPECT_TRUE(missing.calls_of("ifconfig").empty());
}

TEST(Discovery, BuildsRecordsInPortOrder) {
    // The entries with shorter commands match any call that begins with them, so they answer for
    // en4 and en7, while en0 has entries of its own.
    ScriptedRunner runner({
        {{"networksetup", "-listallhardwareports"}, 0,
         "Hardware Port: Thunderbolt Bridge\nDevice: bridge0\n"
         "Hardware Port: Wi-Fi\nDevice: en0\n"
         "Hardware Port: iPhone USB\nDevice: en4\n"
         "Hardware Port: USB 10/100/1000 LAN\nDevice: en7\n"},
        {{"ipconfig", "getifaddr", "en0"}, 0, "10.0.0.5\n"},
        {{"ipconfig", "getifaddr"}, 1, ""},
        {{"ifconfig", "en0"}, 0, "\tstatus: active\n"},
        {{"ifconfig"}, 0, "\tstatus: inactive\n"},
    });
    // The Thunderbolt bridge is absent because its device, bridge0, is one that the device filter
    // drops. The rest keep the order of the port list, and a port without an address stays in with
    // a null ipv4.
    const auto json = tether::to_json(tether::discover_tether_interfaces(runner));
    EXPECT_EQ(json.dump(),
              R"([{"device":"en0","serviceName":"Wi-Fi","kind":"wifi","ipv4":"10.0.0.5","linkActive":true},)"
              R"({"device":"en4","serviceName":"iPhone USB","kind":"other","ipv4":null,"linkActive":false},)"
              R"({"device":"en7","serviceName":"USB 10/100/1000 LAN","kind":"ethernet","ipv4":null,"linkActive":false}])");
}

TEST(Discovery, FallsBackToTheInterfaceListOnlyForAnEmptyPortList) {
    // The networksetup output would parse, but its exit status of 1 makes the port list count as
    // empty. The "ifconfig -l" output is used despite the same status, and lo0 falls out, which
    // leaves en0 and en5.
    ScriptedRunner failing({{{"networksetup"}, 1, "Hardware Port: Wi-Fi\nDevice: en0\n"},
                            {{"ifconfig", "-l"}, 1, "lo0 en0 en5"},
                            {{"ipconfig"}, 1, ""},
                            {{"ifconfig"}, 0, ""}});
    const auto ports = tether::discover_tether_interfaces(failing);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[1].device, "en5");
    EXPECT_EQ(ports[1].service_name, "en5");
    // With the device standing in for the name, the kind follows from the "en" prefix alone.
    EXPECT_EQ(ports[1].kind, InterfaceKind::Ethernet);

    ScriptedRunner listed({{{"networksetup"}, 0, "Hardware Port: Wi-Fi\nDevice: en0\n"}, {{"ifconfig"}, 0, ""}});
    (void)tether::discover_tether_interfaces(listed);
    // at(1) is the first argument after the tool's name. One listed port is enough to keep the
    // interface list from being asked for, while ifconfig may still be called for a single device.
    for (const auto& call : listed.calls_of("ifconfig")) EXPECT_NE(call.at(1), "-l");

    // With no tool output at all, the result is an empty JSON array, not null.
    ScriptedRunner nothing;
    EXPECT_EQ(tether::to_json(tether::discover_tether_interfaces(nothing)).dump(), "[]");
}

}  // namespace
}  // namespace fl::testing
